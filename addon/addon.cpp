// addon.node: hands the script the deployment's RSA key pair as PEM texts. Written against V8 and
// node.h, so it is bound to the module version of the Node that builds it. It holds no key of its
// own: the texts come from files that the deployment provides.

#include <node.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

// Far larger than any PEM key; a path that names something else is not read without end.
constexpr size_t kMaxKeyFileSize = 1 << 20;

// The folder of this library as the host loaded it, with a trailing slash; empty if unknown.
std::string libraryFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&libraryFolder), &info) == 0 || info.dli_fname == nullptr) return {};
    const std::string file = info.dli_fname;
    const size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string("./") : file.substr(0, slash + 1);
}

// The key file: the one the environment variable names, else (the variable unset or empty)
// `fallback` beside the library.
std::string keyFilePath(const char *variable, const char *fallback) {
    const char *configured = std::getenv(variable);
    if (configured != nullptr && *configured != '\0') return configured;
    const std::string folder = libraryFolder();
    return folder.empty() ? std::string() : folder + fallback;
}

// Closes a descriptor when it goes.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// The file's lines joined by line feeds: each CR LF reads as LF (a CR elsewhere is kept), and one
// final line end is left out. False when the file is no regular file or cannot be read whole; the
// open never waits, so a FIFO without a writer is refused at once.
bool readKeyFile(const std::string &path, std::string &text) {
    if (path.empty()) return false;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    Descriptor file{-1};
    do {
        file.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (file.fd < 0 && errno == EINTR);
    // It may have been replaced since the look above.
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::string content;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(file.fd, chunk, sizeof chunk);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        content.append(chunk, static_cast<size_t>(got));
        if (content.size() > kMaxKeyFileSize) return false;
    }
    text.clear();
    for (size_t i = 0; i < content.size(); ++i)
        if (!(content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n')) text.push_back(content[i]);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return true;
}

// Sets the key text as the call's result; without a readable key the result stays undefined.
void returnKey(const v8::FunctionCallbackInfo<v8::Value> &args, const char *variable, const char *fallback) {
    std::string text;
    if (!readKeyFile(keyFilePath(variable, fallback), text)) return;
    v8::Isolate *isolate = args.GetIsolate();
    v8::Local<v8::String> result;
    if (v8::String::NewFromUtf8(isolate, text.data(), v8::NewStringType::kNormal, static_cast<int>(text.size()))
            .ToLocal(&result))
        args.GetReturnValue().Set(result);
}

void GetPrivateKey(const v8::FunctionCallbackInfo<v8::Value> &args) {
    returnKey(args, "ADDON_PRIVATE_KEY_FILE", "private.pem");
}

void GetPublicKey(const v8::FunctionCallbackInfo<v8::Value> &args) {
    returnKey(args, "ADDON_PUBLIC_KEY_FILE", "public.pem");
}

// Context-aware, so that worker threads can load the add-on beside the main thread: the host
// refuses a second context for a module registered the old way. The functions keep no state.
void initAddon(v8::Local<v8::Object> exports, v8::Local<v8::Value>, v8::Local<v8::Context>, void *) {
    NODE_SET_METHOD(exports, "GetPrivateKey", GetPrivateKey);
    NODE_SET_METHOD(exports, "GetPublicKey", GetPublicKey);
}

}  // namespace

NODE_MODULE_CONTEXT_AWARE(addon, initAddon)
