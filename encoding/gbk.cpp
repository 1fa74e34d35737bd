#include "encoding/gbk.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <unordered_map>

#include "encoding/gbk_tables.inc"

namespace {

constexpr uint32_t kCjkFirst = 0x4E02;
constexpr uint32_t kCjkLast = 0x9FA5;
constexpr uint32_t kPrivateUseFirst = 0xE4C6;
constexpr uint32_t kPrivateUseLast = 0xE98B;

// Filled while the module loads, in this order, and only read afterwards.
const std::unordered_map<uint16_t, uint16_t> unicodeToGbkMap(std::begin(unicodeToGbkPairs),
                                                             std::end(unicodeToGbkPairs));
const std::unordered_map<uint16_t, uint16_t> utf8PairToGbkMap(std::begin(utf8PairToGbkPairs),
                                                              std::end(utf8PairToGbkPairs));

// 0 when the character has no two-byte GBK code.
uint16_t gbkCodeOf(uint32_t codePoint) {
    if (codePoint >= kCjkFirst && codePoint <= kCjkLast) return gbkCjkTable[codePoint - kCjkFirst];
    if (codePoint >= kPrivateUseFirst && codePoint <= kPrivateUseLast)
        return gbkPrivateUseTable[codePoint - kPrivateUseFirst];
    auto found = unicodeToGbkMap.find(static_cast<uint16_t>(codePoint));
    return found == unicodeToGbkMap.end() ? 0 : found->second;
}

bool isContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

int utf8ToGbkBuffer(uint8_t **out, const uint8_t *source, int32_t length) {
    if (out == nullptr || source == nullptr || length < 0) return -1;
    *out = nullptr;

    // Every input byte yields at most one output byte, so this also holds the terminator.
    size_t size = static_cast<size_t>(length) * 5 / 2;
    if (size < 1) size = 1;
    auto *buffer = static_cast<uint8_t *>(std::malloc(size));
    if (buffer == nullptr) {
        std::printf("[%s]xmalloc fail!!\n", "xmalloc");
        std::fflush(stdout);
        return -1;
    }

    uint8_t *w = buffer;
    const uint8_t *p = source;
    const uint8_t *end = source + length;
    while (p < end) {
        uint8_t b = *p++;
        if (b < 0x80) {
            *w++ = b;
            continue;
        }
        uint16_t code;
        if (end - p >= 2 && (b & 0xF0) == 0xE0 && isContinuation(p[0]) && isContinuation(p[1])) {
            uint32_t codePoint = (uint32_t(b & 0x0F) << 12) | (uint32_t(p[0] & 0x3F) << 6) | (p[1] & 0x3F);
            p += 2;
            code = gbkCodeOf(codePoint);
        } else {
            // Anything else is taken two bytes at a time; only mapped two-byte characters survive.
            if (p == end) break;
            auto found = utf8PairToGbkMap.find(static_cast<uint16_t>(b << 8 | *p++));
            code = found == utf8PairToGbkMap.end() ? 0 : found->second;
        }
        if (code != 0) {
            *w++ = static_cast<uint8_t>(code >> 8);
            *w++ = static_cast<uint8_t>(code & 0xFF);
        }
    }
    *w = 0;
    *out = buffer;
    return static_cast<int>(w - buffer);
}

std::string utf82gbkString(const std::string &text) {
    // A length that does not fit the converter's count would be cut short, not converted.
    if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return std::string();
    uint8_t *buffer = nullptr;
    int n = utf8ToGbkBuffer(&buffer, reinterpret_cast<const uint8_t *>(text.data()), static_cast<int32_t>(text.size()));
    if (n < 0) return std::string();
    std::string result(reinterpret_cast<const char *>(buffer), static_cast<size_t>(n));
    std::free(buffer);
    return result;
}
