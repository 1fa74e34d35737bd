#include "cpp/business.h"

#include "cpp/binding.h"
#include "escpos/escpos.h"

#include <memory>

namespace {

// The class constructor, kept for the module's life. Never destroyed: at unload the host may
// already be gone, so releasing the reference then is not safe.
Napi::FunctionReference *constructorSlot() {
    static auto *slot = new Napi::FunctionReference();
    return slot;
}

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
                                          InstanceMethod<&Business::generateOpenMoneyBoxCommand>(
                                              "generateOpenMoneyBoxCommand", napi_default),
                                      });
    Napi::FunctionReference *slot = constructorSlot();
    *slot = Napi::Persistent(cls);  // releases a reference from an earlier init first
    slot->SuppressDestruct();
    exports.Set("Business", cls);
    return exports;
}

Business::Business(const Napi::CallbackInfo &info)
    : Napi::ObjectWrap<Business>(info), weight(std::make_shared<std::atomic<int32_t>>(0)) {}

Napi::Value Business::generateOpenMoneyBoxCommand(const Napi::CallbackInfo &info) {
    int len = 0;
    uint8_t *bytes = EscPos::drawerKick(len);
    return builderResult(info.Env(), bytes, len);
}

namespace {
Napi::Object initModule(Napi::Env env, Napi::Object exports) { return Business::Init(env, exports); }
}  // namespace

NODE_API_MODULE(business, initModule)
