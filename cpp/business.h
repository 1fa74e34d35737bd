#pragma once
// class Business: the script's entry to receipts, markups and the till's devices.

#include <napi.h>

#include <atomic>
#include <cstdint>
#include <memory>

class Business : public Napi::ObjectWrap<Business> {
public:
    static Napi::Object Init(Napi::Env env, Napi::Object exports);
    explicit Business(const Napi::CallbackInfo &info);

private:
    Napi::Value generateEscPosCommands(const Napi::CallbackInfo &info);
    Napi::Value generateWifiCommands(const Napi::CallbackInfo &info);
    Napi::Value generateOpenMoneyBoxCommand(const Napi::CallbackInfo &info);
    Napi::Value generateBarcodeWithPlatformType(const Napi::CallbackInfo &info);
    Napi::Value GetDeviceList(const Napi::CallbackInfo &info);
    Napi::Value DisConnect(const Napi::CallbackInfo &info);
    void PrintRaw(const Napi::CallbackInfo &info);
    void ConnectComScale(const Napi::CallbackInfo &info);
    Napi::Value getScaleConnectStatus(const Napi::CallbackInfo &info);
    Napi::Value getComScaleWeight(const Napi::CallbackInfo &info);
    Napi::Value onOpenTouchBoard(const Napi::CallbackInfo &info);

    // The last weight reported by the scale. Shared with the scale reader through its own cell,
    // so a reader never writes into a Business the script has let go.
    std::shared_ptr<std::atomic<int32_t>> weight;
};
