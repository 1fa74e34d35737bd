#pragma once
// The argument convention shared by every Business method: count first, then types in argument
// order, then conversions. Failures throw the fixed TypeErrors; a failing host call throws
// Napi::Error (NAPI_CPP_EXCEPTIONS), which the method wrapper hands to the script. In an
// environment that is shutting down (a terminated worker, process.exit) nothing can be thrown
// any more, and the wrapper drops the error (NODE_API_SWALLOW_UNTHROWABLE_EXCEPTIONS, set by the
// build) instead of letting it escape the callback.

#include <napi.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>

namespace binding {

// What the binding keeps for one environment (the main thread, a worker, an Electron context).
// A host may hold several at once: each owns its own handles, released by its own clean-up, and
// no environment ever touches another's.
struct EnvironmentState {
    Napi::FunctionReference constructor;  // class Business
};

// Keeps the class constructor for the lifetime of `env`. Run again in the same environment, it
// replaces that environment's own earlier reference.
inline void keepConstructor(Napi::Env env, Napi::Function constructor) {
    if (auto *state = env.GetInstanceData<EnvironmentState>()) {
        state->constructor = Napi::Persistent(constructor);
        return;
    }
    auto state = std::make_unique<EnvironmentState>();
    state->constructor = Napi::Persistent(constructor);
    env.SetInstanceData(state.release());  // deleted by the environment's clean-up
}

enum class Arg { String, Number, Buffer };

// Throws TypeError "params length error" when fewer than `required.size()` arguments were passed,
// then "error params" at the first required argument of the wrong script type.
inline void checkArgs(const Napi::CallbackInfo &info, std::initializer_list<Arg> required) {
    if (info.Length() < required.size()) throw Napi::TypeError::New(info.Env(), "params length error");
    size_t i = 0;
    for (Arg kind : required) {
        const Napi::Value v = info[i++];
        const bool ok = kind == Arg::String   ? v.IsString()
                        : kind == Arg::Number ? v.IsNumber()
                                              : v.IsBuffer();
        if (!ok) throw Napi::TypeError::New(info.Env(), "error params");
    }
}

// The value coerced to a string, as UTF-8 bytes, written by the host in one pass: a UTF-16 unit
// never takes more than three UTF-8 bytes, so three bytes a unit hold it all (asking for the
// length first, as Utf8Value does, encodes the whole text twice). Host failures raise
// Napi::Error; memory that runs out, std::bad_alloc.
inline std::string toString(const Napi::Value &v) {
    const Napi::String text = v.ToString();
    napi_env env = text.Env();
    size_t units = 0;
    napi_status status = napi_get_value_string_utf16(env, text, nullptr, 0, &units);
    NAPI_THROW_IF_FAILED(env, status, std::string());
    if (units > (SIZE_MAX - 1) / 3) throw std::bad_alloc();
    std::string out(3 * units + 1, '\0');
    size_t written = 0;
    status = napi_get_value_string_utf8(env, text, &out[0], out.size(), &written);
    NAPI_THROW_IF_FAILED(env, status, std::string());
    out.resize(written);
    return out;
}

// The host's int32 conversion: fraction dropped toward zero, low 32 bits kept, NaN and infinities 0.
inline int32_t toInt32(const Napi::Value &v) { return v.ToNumber().Int32Value(); }

// A number read as int32 without coercion: any other value fails the host call, which raises an
// Error with the host's message (node-addon-api would make it a TypeError, which is kept for the
// binding's own argument errors).
inline int32_t asInt32(const Napi::Value &v) {
    try {
        return v.As<Napi::Number>().Int32Value();
    } catch (const Napi::Error &e) {
        throw Napi::Error::New(v.Env(), e.Message());
    }
}

// Borrowed bytes of a value that passes the host's Buffer test, read with the host's own Buffer
// call, so that every view it accepts (a Buffer, any typed array, a DataView) is read whole;
// valid for the call only. A value that is no Buffer raises the host's Error.
struct Bytes {
    const uint8_t *data;
    size_t size;
};
inline Bytes toBytes(const Napi::Value &v) {
    void *data = nullptr;
    size_t size = 0;
    const napi_status status = napi_get_buffer_info(v.Env(), v, &data, &size);
    NAPI_THROW_IF_FAILED(v.Env(), status, (Bytes{nullptr, 0}));
    return {static_cast<const uint8_t *>(data), size};
}

// A new Buffer holding a copy of the bytes.
inline Napi::Buffer<uint8_t> bytesResult(Napi::Env env, const uint8_t *data, size_t size) {
    return Napi::Buffer<uint8_t>::Copy(env, data, size);
}

// A script string from UTF-8 bytes with their explicit length, so zero bytes stay in it.
inline Napi::String textResult(Napi::Env env, const std::string &text) {
    return Napi::String::New(env, text.data(), text.size());
}

}  // namespace binding
