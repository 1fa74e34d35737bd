#include "cpp/business.h"

#include "cpp/binding.h"
#include "devices/enumeration.h"
#include "devices/keyboard.h"
#include "devices/scale.h"
#include "devices/spooler.h"
#include "escpos/escpos.h"
#include "template/barcode_text.h"
#include "template/markup.h"
#include "template/receipt.h"

#include <cstdlib>

#include <memory>
#include <new>

namespace {

// Takes ownership of a builder buffer and hands its bytes to the script as a new Buffer.
Napi::Value builderResult(Napi::Env env, uint8_t *bytes, int len) {
    std::unique_ptr<uint8_t[]> owned(bytes);
    return binding::bytesResult(env, owned.get(), static_cast<size_t>(len));
}

}  // namespace

Napi::Object Business::Init(Napi::Env env, Napi::Object exports) {
    Napi::HandleScope scope(env);
    Napi::Function cls = DefineClass(env, "Business",
                                      {
                                          InstanceMethod<&Business::generateEscPosCommands>(
                                              "generateEscPosCommands", napi_default),
                                          InstanceMethod<&Business::generateWifiCommands>(
                                              "generateWifiCommands", napi_default),
                                          InstanceMethod<&Business::generateOpenMoneyBoxCommand>(
                                              "generateOpenMoneyBoxCommand", napi_default),
                                          InstanceMethod<&Business::generateBarcodeWithPlatformType>(
                                              "generateBarcodeWithPlatformType", napi_default),
                                          InstanceMethod<&Business::GetDeviceList>("GetDeviceList",
                                                                                   napi_default),
                                          InstanceMethod<&Business::DisConnect>("DisConnect",
                                                                                napi_default),
                                          InstanceMethod<&Business::PrintRaw>("PrintRaw", napi_default),
                                          InstanceMethod<&Business::ConnectComScale>("ConnectComScale",
                                                                                     napi_default),
                                          InstanceMethod<&Business::getScaleConnectStatus>(
                                              "getScaleConnectStatus", napi_default),
                                          InstanceMethod<&Business::getComScaleWeight>("getComScaleWeight",
                                                                                       napi_default),
                                          InstanceMethod<&Business::onOpenTouchBoard>("onOpenTouchBoard",
                                                                                      napi_default),
                                      });
    binding::keepConstructor(env, cls);
    exports.Set("Business", cls);
    return exports;
}

Business::Business(const Napi::CallbackInfo &info)
    : Napi::ObjectWrap<Business>(info), weight(std::make_shared<std::atomic<int32_t>>(0)) {}

Napi::Value Business::generateEscPosCommands(const Napi::CallbackInfo &info) {
    using binding::Arg;
    binding::checkArgs(info, {Arg::String, Arg::String, Arg::Number});
    // The texts' copies are this call's first large allocations; memory that runs out there is
    // the generator's own failure.
    std::string templateJson, dataJson;
    try {
        templateJson = binding::toString(info[0]);
        dataJson = binding::toString(info[1]);
    } catch (const std::bad_alloc &) {
        throw Napi::TypeError::New(info.Env(), "error result");
    }
    const int32_t paperWidth = binding::toInt32(info[2]);
    binding::Bytes picture{nullptr, 0};
    int32_t threshold = 150;
    if (info.Length() >= 4) picture = binding::toBytes(info[3]);
    if (info.Length() == 5) threshold = binding::asInt32(info[4]);

    // A picture past 2 GiB cannot be described to the decoder; it is left out.
    const int imageLen = picture.size <= 0x7FFFFFFF ? static_cast<int>(picture.size) : 0;
    int outLen = 0;
    std::unique_ptr<uint8_t, decltype(&std::free)> receipt(
        generateWithTemplate(templateJson, dataJson, paperWidth, picture.data, imageLen, threshold, outLen),
        &std::free);
    if (!receipt) throw Napi::TypeError::New(info.Env(), "error result");
    return binding::bytesResult(info.Env(), receipt.get(), static_cast<size_t>(outLen));
}

Napi::Value Business::generateWifiCommands(const Napi::CallbackInfo &info) {
    using binding::Arg;
    binding::checkArgs(info, {Arg::String, Arg::String, Arg::Number, Arg::Number});
    // Memory that runs out while the texts are copied gives the generator's own failure, "".
    std::string templateJson, dataJson;
    try {
        templateJson = binding::toString(info[0]);
        dataJson = binding::toString(info[1]);
    } catch (const std::bad_alloc &) {
        return binding::textResult(info.Env(), std::string());
    }
    const int32_t paperWidth = binding::toInt32(info[2]);
    const int32_t platform = binding::toInt32(info[3]);
    return binding::textResult(info.Env(),
                               generateWifiCommandsWithTemplate(templateJson, dataJson, paperWidth, platform));
}

Napi::Value Business::generateOpenMoneyBoxCommand(const Napi::CallbackInfo &info) {
    int len = 0;
    uint8_t *bytes = EscPos::drawerKick(len);
    return builderResult(info.Env(), bytes, len);
}

Napi::Value Business::generateBarcodeWithPlatformType(const Napi::CallbackInfo &info) {
    binding::checkArgs(info, {binding::Arg::Number, binding::Arg::String});
    const int32_t platform = binding::toInt32(info[0]);
    const std::string code = binding::toString(info[1]);
    return binding::textResult(info.Env(), generateBarcodeWithPlatform(platform, code));
}

Napi::Value Business::GetDeviceList(const Napi::CallbackInfo &info) {
    DeviceInterfaceClass interfaceClass = DeviceInterfaceClass::Usb;
    if (info.Length() > 0) {
        binding::checkArgs(info, {binding::Arg::String});
        if (!deviceClassFromName(binding::toString(info[0]), interfaceClass))
            throw Napi::TypeError::New(info.Env(), "Wrong type, must be Usb or Ports");
    }
    std::vector<DeviceInfo> devices;
    enumDevices(devices, interfaceClass);
    Napi::Env env = info.Env();
    Napi::Array result = Napi::Array::New(env, devices.size());
    for (uint32_t i = 0; i < devices.size(); ++i) {
        Napi::Object device = Napi::Object::New(env);
        device.Set("path", binding::textResult(env, devices[i].path));
        device.Set("name", binding::textResult(env, devices[i].name));
        device.Set("desc", binding::textResult(env, devices[i].desc));
        device.Set("service", binding::textResult(env, devices[i].service));
        result.Set(i, device);
    }
    return result;
}

Napi::Value Business::DisConnect(const Napi::CallbackInfo &info) {
    return Napi::Boolean::New(info.Env(), true);
}

void Business::PrintRaw(const Napi::CallbackInfo &info) {
    binding::checkArgs(info, {binding::Arg::String, binding::Arg::Buffer});
    const std::string path = binding::toString(info[0]);
    const binding::Bytes bytes = binding::toBytes(info[1]);
    // A length that a job cannot hold is refused, never cut.
    if (bytes.size > kMaxPrintJobLength) throw Napi::TypeError::New(info.Env(), "error params");
    printRawData(path, bytes.data, bytes.size);
}

void Business::ConnectComScale(const Napi::CallbackInfo &info) {
    binding::checkArgs(info, {binding::Arg::String, binding::Arg::Number});
    const std::string portName = binding::toString(info[0]);
    const int32_t baud = binding::toInt32(info[1]);
    // The reader keeps the cell, never this object, which the script may let go at any time.
    connectScale(portName, baud, [cell = weight](int32_t value) { cell->store(value); });
}

Napi::Value Business::getScaleConnectStatus(const Napi::CallbackInfo &info) {
    const bool isConnected = scaleConnected();
    if (!isConnected) weight->store(0);
    return Napi::Boolean::New(info.Env(), isConnected);
}

Napi::Value Business::getComScaleWeight(const Napi::CallbackInfo &info) {
    return Napi::Number::New(info.Env(), weight->load());
}

Napi::Value Business::onOpenTouchBoard(const Napi::CallbackInfo &info) {
    return Napi::Boolean::New(info.Env(), openTouchKeyboard());
}

namespace {
Napi::Object initModule(Napi::Env env, Napi::Object exports) { return Business::Init(env, exports); }
}  // namespace

NODE_API_MODULE(business, initModule)
