#pragma once
// Small helpers shared by the native tests.

#include "template/model.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sys/resource.h>
#include <termios.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

namespace testsupport {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Caps the process's address space at what it uses now plus `extra` bytes, so that a larger
// allocation fails. Meant for a death-test child; AddressSanitizer cannot run under such a cap.
inline bool limitAddressSpace(rlim_t extra) {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + extra;
    return pages > 0 && setrlimit(RLIMIT_AS, &limit) == 0;
}

inline rapidjson::Document parse(const std::string &json) {
    rapidjson::Document doc;
    doc.Parse(json.c_str(), json.size());
    EXPECT_FALSE(doc.HasParseError()) << json;
    return doc;
}

// A new empty folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    explicit TempDir(const std::string &prefix = "business-test") {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A terminal in raw mode at 9600 baud, 8 data bits, no parity, 1 stop bit.
inline void expectRaw9600_8N1(const struct termios &t) {
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(::cfgetispeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
}

// A text style as the template reads it: a "large-w" or "large-h" size also sets its flag.
inline ElementStyle style(const std::string &fontSize, const std::string &textAlign, const std::string &fontWeight) {
    ElementStyle s;
    s.fontSize = fontSize;
    s.textAlign = textAlign;
    s.fontWeight = fontWeight;
    s.largeW = fontSize == "large-w";
    s.largeH = fontSize == "large-h";
    return s;
}

// Receipt template JSON: an item of `type` with its elements, and the text and newline items.
inline std::string item(const std::string &type, const std::string &elements) {
    return R"({"type": ")" + type + R"(", "elements": )" + elements + "}";
}
inline std::string text(const std::string &elements) { return "[" + item("text", elements) + "]"; }
inline std::string newline(const std::string &rule) {
    return "[" + item("newline", R"([{"rule": ")" + rule + R"("}])") + "]";
}
// A text item of one-letter columns of the given widths.
inline std::string widths(std::initializer_list<const char *> list) {
    std::string elements = "[";
    char letter = 'a';
    for (const char *w : list) {
        if (elements.size() > 1) elements += ",";
        elements += R"({"rule": ")" + std::string(1, letter++) + R"(", "style": {"width": ")" + w + R"("}})";
    }
    return text(elements + "]");
}

}  // namespace testsupport
