#include "encoding/gbk.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "encoding/gbk_tables.inc"

namespace {

constexpr uint32_t kCjkFirst = 0x4E02;
constexpr uint32_t kPrivateUseFirst = 0xE4C6;
// Keys of two-byte characters (first UTF-8 byte x 256 + second) lie in C2A4..D191.
constexpr uint32_t kPairFirst = 0xC200, kPairSpan = 0x1000;

// Every lookup of the converter as one flat table, built by the compiler from the generated
// lists: the code of each value of a three-byte sequence (overlong forms and surrogates have
// none), and of each pair key. 0 is no code. A pair key outside the span fails the build.
struct FlatTables {
    uint16_t threeByte[0x10000];
    uint16_t pairs[kPairSpan];
};

constexpr FlatTables makeTables() {
    FlatTables t{};
    for (const auto &entry : unicodeToGbkPairs) t.threeByte[entry.first] = entry.second;
    // The two dense ranges take precedence, as their arrays always have.
    for (uint32_t i = 0; i < sizeof gbkCjkTable / sizeof *gbkCjkTable; ++i) t.threeByte[kCjkFirst + i] = gbkCjkTable[i];
    for (uint32_t i = 0; i < sizeof gbkPrivateUseTable / sizeof *gbkPrivateUseTable; ++i)
        t.threeByte[kPrivateUseFirst + i] = gbkPrivateUseTable[i];
    for (const auto &entry : utf8PairToGbkPairs) t.pairs[entry.first - kPairFirst] = entry.second;
    return t;
}

constexpr FlatTables kTables = makeTables();

constexpr uint64_t kHighBits = 0x8080808080808080ull;

// A lead byte 1110xxxx and two continuation bytes 10xxxxxx, first byte lowest.
inline bool isThreeByte(uint32_t v) { return (v & 0xC0C0F0) == 0x8080E0; }

// The table index of such a sequence: its 16-bit value.
inline uint32_t threeByteIndex(uint32_t v) { return ((v & 0x0F) << 12) | ((v & 0x3F00) >> 2) | ((v >> 16) & 0x3F); }

inline uint32_t load4(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

// Lead byte first.
inline void put2(uint8_t *w, uint16_t code) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code & 0xFF)};
    std::memcpy(w, bytes, 2);
}

// Whether a three-byte sequence starts at p within [p, end), and its code (0 when unmapped).
inline bool threeByteAt(const uint8_t *p, const uint8_t *end, uint16_t &code) {
    if (end - p < 3) return false;
    const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    if (!isThreeByte(v)) return false;
    code = kTables.threeByte[threeByteIndex(v)];
    return true;
}

// The two-byte steps: the pair key of b and the byte after it.
inline uint16_t pairCode(uint8_t b, uint8_t next) {
    const uint32_t key = uint32_t(b) << 8 | next;
    return key - kPairFirst < kPairSpan ? kTables.pairs[key - kPairFirst] : 0;
}

// Converts [p, end) into `w`, which has room for at least end - p bytes; returns the new end of
// the output. A step writes at most as many bytes as it consumes, so a code that is stored and
// then not counted (a 0) stays within that room.
uint8_t *convert(const uint8_t *p, const uint8_t *end, uint8_t *w) {
    while (end - p >= 8) {
        const uint32_t v = load4(p);
        if (isThreeByte(v)) {
            const uint16_t code = kTables.threeByte[threeByteIndex(v)];
            put2(w, code);
            if (code != 0) w += 2;
            p += 3;
        } else if ((v & 0x80) == 0) {
            // Runs of ASCII go eight bytes at a time.
            uint64_t eight;
            std::memcpy(&eight, p, 8);
            if ((eight & kHighBits) == 0) {
                std::memcpy(w, &eight, 8);
                p += 8;
                w += 8;
            } else {
                *w++ = static_cast<uint8_t>(v);
                ++p;
            }
        } else {
            // Anything else is taken two bytes at a time; only mapped two-byte characters survive.
            const uint16_t code = pairCode(static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8));
            put2(w, code);
            if (code != 0) w += 2;
            p += 2;
        }
    }
    // The last few bytes, without reading past them.
    while (p < end) {
        const uint8_t b = *p;
        if (b < 0x80) {
            *w++ = b;
            ++p;
            continue;
        }
        uint16_t code;
        if (threeByteAt(p, end, code)) {
            p += 3;
        } else {
            if (end - p < 2) break;
            code = pairCode(b, p[1]);
            p += 2;
        }
        put2(w, code);
        if (code != 0) w += 2;
    }
    return w;
}

// The steps of convert over [p, end), counting the bytes they write. A step that may need bytes past
// `end` is left for the next piece unless `last`; returns where the counting stopped.
const uint8_t *countSteps(const uint8_t *p, const uint8_t *end, bool last, size_t &count) {
    while (p < end) {
        if (end - p >= 8) {
            uint64_t eight;
            std::memcpy(&eight, p, 8);
            if ((eight & kHighBits) == 0) {
                count += 8;
                p += 8;
                continue;
            }
        }
        const uint8_t b = *p;
        if (b < 0x80) {
            ++count;
            ++p;
            continue;
        }
        uint16_t code;
        if (threeByteAt(p, end, code)) {
            p += 3;
        } else if (end - p >= 3 || (last && end - p == 2)) {
            code = pairCode(b, p[1]);
            p += 2;
        } else if (last) {
            return end;  // a lone byte at the end writes nothing
        } else {
            break;
        }
        if (code != 0) count += 2;
    }
    return p;
}

void reportAllocationFailure() {
    std::printf("[%s]xmalloc fail!!\n", "xmalloc");
    std::fflush(stdout);
}

}  // namespace

int utf8ToGbkBuffer(uint8_t **out, const uint8_t *source, int32_t length) {
    if (out == nullptr || source == nullptr || length < 0) return -1;
    *out = nullptr;

    // Every input byte yields at most one output byte, so this also holds the terminator.
    size_t size = static_cast<size_t>(length) * 5 / 2;
    if (size < 1) size = 1;
    auto *buffer = static_cast<uint8_t *>(std::malloc(size));
    if (buffer == nullptr) {
        reportAllocationFailure();
        return -1;
    }
    uint8_t *w = convert(source, source + length, buffer);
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
    std::unique_ptr<uint8_t, decltype(&std::free)> owned(buffer, &std::free);
    return std::string(reinterpret_cast<const char *>(buffer), static_cast<size_t>(n));
}

void appendUtf8AsGbk(std::string &out, const char *source, size_t length) {
    const size_t before = out.size();
    out.resize(before + length);  // the output is never longer than the input
    auto *start = reinterpret_cast<uint8_t *>(&out[0]) + before;
    const auto *p = reinterpret_cast<const uint8_t *>(source);
    out.resize(before + static_cast<size_t>(convert(p, p + length, start) - start));
}

void GbkLength::add(const char *bytes, size_t size) {
    const auto *p = reinterpret_cast<const uint8_t *>(bytes);
    const uint8_t *end = p + size;
    if (held_ > 0) {
        // The held bytes and the next few decide the step that joins the two pieces.
        uint8_t joined[5];
        std::memcpy(joined, heldBytes_, held_);
        const size_t taken = std::min<size_t>(size, 3);
        std::memcpy(joined + held_, p, taken);
        const uint8_t *stop = countSteps(joined, joined + held_ + taken, false, count_);
        const size_t used = static_cast<size_t>(stop - joined);
        if (used < held_) {
            // Still undecided: the piece was too short, and every byte of it is held now.
            held_ = held_ + taken - used;
            std::memmove(heldBytes_, stop, held_);
            return;
        }
        p += used - held_;
        held_ = 0;
    }
    const uint8_t *stop = countSteps(p, end, false, count_);
    held_ = static_cast<size_t>(end - stop);
    std::memcpy(heldBytes_, stop, held_);
}

size_t GbkLength::finish() {
    countSteps(heldBytes_, heldBytes_ + held_, true, count_);
    held_ = 0;
    return count_;
}
