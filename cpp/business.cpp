#include "cpp/business.h"

#include "cpp/binding.h"
#include "devices/enumeration.h"
#include "devices/spooler.h"
#include "escpos/escpos.h"
#include "template/receipt.h"

#include <cstdint>
#include <cstdlib>

#include <memory>

namespace {

// The class constructor, kept for the module's life. Never destroyed: at unload the host may
// already be gone, so releasing the reference then is not safe.
Napi::FunctionReference *constructorSlot() {
    static auto *slot = new Napi::FunctionReference();
    return slot;
}

// A script string as UTF-8, written by the host in one pass: a UTF-16 unit never takes more than
// three UTF-8 bytes, so a buffer of three bytes a unit holds it all (asking for the length first,
// as Utf8Value does, encodes the whole text twice). Host failures raise Napi::Error.
std::string utf8Text(const Napi::String &text) {
    napi_env env = text.Env();
    size_t units = 0;
    napi_status status = napi_get_value_string_utf16(env, text, nullptr, 0, &units);
    NAPI_THROW_IF_FAILED(env, status, std::string());
    if (units > (SIZE_MAX - 1) / 3) throw Napi::Error::New(env, "string too long");
    const size_t room = 3 * units + 1;
    std::unique_ptr<char[]> buffer(new char[room]);
    size_t written = 0;
    status = napi_get_value_string_utf8(env, text, buffer.get(), room, &written);
    NAPI_THROW_IF_FAILED(env, status, std::string());
    return std::string(buffer.get(), written);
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
                                          InstanceMethod<&Business::generateEscPosCommands>(
                                              "generateEscPosCommands", napi_default),
                                          InstanceMethod<&Business::generateOpenMoneyBoxCommand>(
                                              "generateOpenMoneyBoxCommand", napi_default),
                                          InstanceMethod<&Business::GetDeviceList>("GetDeviceList",
                                                                                   napi_default),
                                          InstanceMethod<&Business::DisConnect>("DisConnect",
                                                                                napi_default),
                                          InstanceMethod<&Business::PrintRaw>("PrintRaw", napi_default),
                                      });
    Napi::FunctionReference *slot = constructorSlot();
    *slot = Napi::Persistent(cls);  // releases a reference from an earlier init first
    slot->SuppressDestruct();
    exports.Set("Business", cls);
    return exports;
}

Business::Business(const Napi::CallbackInfo &info)
    : Napi::ObjectWrap<Business>(info), weight(std::make_shared<std::atomic<int32_t>>(0)) {}

Napi::Value Business::generateEscPosCommands(const Napi::CallbackInfo &info) {
    using binding::Arg;
    binding::checkArgs(info, {Arg::String, Arg::String, Arg::Number});
    const std::string templateJson = utf8Text(info[0].As<Napi::String>());
    const std::string dataJson = utf8Text(info[1].As<Napi::String>());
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

Napi::Value Business::generateOpenMoneyBoxCommand(const Napi::CallbackInfo &info) {
    int len = 0;
    uint8_t *bytes = EscPos::drawerKick(len);
    return builderResult(info.Env(), bytes, len);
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
    printRawData(path, bytes.data, static_cast<uint32_t>(bytes.size));
}

namespace {
Napi::Object initModule(Napi::Env env, Napi::Object exports) { return Business::Init(env, exports); }
}  // namespace

NODE_API_MODULE(business, initModule)
