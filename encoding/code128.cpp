#include "encoding/code128.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Modules of code values 0..105 from the ISO/IEC 15417 symbol table, bit 10 first, 1 = bar.
const uint16_t kPatterns[106] = {
    0x6CC, 0x66C, 0x666, 0x498, 0x48C, 0x44C, 0x4C8, 0x4C4, 0x464, 0x648,
    0x644, 0x624, 0x59C, 0x4DC, 0x4CE, 0x5CC, 0x4EC, 0x4E6, 0x672, 0x65C,
    0x64E, 0x6E4, 0x674, 0x76E, 0x74C, 0x72C, 0x726, 0x764, 0x734, 0x732,
    0x6D8, 0x6C6, 0x636, 0x518, 0x458, 0x446, 0x588, 0x468, 0x462, 0x688,
    0x628, 0x622, 0x5B8, 0x58E, 0x46E, 0x5D8, 0x5C6, 0x476, 0x776, 0x68E,
    0x62E, 0x6E8, 0x6E2, 0x6EE, 0x758, 0x746, 0x716, 0x768, 0x762, 0x71A,
    0x77A, 0x642, 0x78A, 0x530, 0x50C, 0x4B0, 0x486, 0x42C, 0x426, 0x590,
    0x584, 0x4D0, 0x4C2, 0x434, 0x432, 0x612, 0x650, 0x7BA, 0x614, 0x47A,
    0x53C, 0x4BC, 0x49E, 0x5E4, 0x4F4, 0x4F2, 0x7A4, 0x794, 0x792, 0x6DE,
    0x6F6, 0x7B6, 0x578, 0x51E, 0x45E, 0x5E8, 0x5E2, 0x7A8, 0x7A2, 0x5DE,
    0x5EE, 0x75E, 0x7AE, 0x684, 0x690, 0x69C,
};
// Stop: bar 2, space 3, bar 3, space 1, bar 1, space 1, bar 2; bit 12 first.
constexpr uint16_t kStop = 0x18EB;
constexpr size_t kQuietZone = 10;
constexpr size_t kCodeModules = 11;
// Quiet zones, check code and stop: what a symbol needs besides its codes.
constexpr size_t kFrameModules = 2 * kQuietZone + kCodeModules + 13;
// Path lengths are 16-bit module counts.
constexpr size_t kLengthBound = 65535;

enum CodeSet : uint8_t { kSetA, kSetB, kSetC };
const uint8_t kStartCode[3] = {103, 104, 105};
// CODE A, CODE B, CODE C: the switch code is named by the set switched to.
const uint8_t kSwitchCode[3] = {101, 100, 99};
// The order in which the search tries the start codes, which settles ties.
const CodeSet kStartOrder[3] = {kSetC, kSetA, kSetB};

constexpr uint8_t kFnc1 = 0xF1, kFnc2 = 0xF2, kFnc3 = 0xF3, kFnc4 = 0xF4;

// Code value of byte c in set A, or -1.
int code128_step_a(unsigned char c) {
    if (c >= 0x20 && c <= 0x5F) return c - 32;
    if (c >= 0x01 && c <= 0x1F) return c + 64;
    switch (c) {
    case kFnc1: return 102;
    case kFnc2: return 97;
    case kFnc3: return 96;
    case kFnc4: return 101;
    default: return -1;
    }
}

// Code value of byte c in set B, or -1.
int code128_step_b(unsigned char c) {
    if (c >= 0x20 && c <= 0x7F) return c - 32;
    switch (c) {
    case kFnc1: return 102;
    case kFnc2: return 97;
    case kFnc3: return 96;
    case kFnc4: return 100;
    default: return -1;
    }
}

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

struct Step {
    CodeSet set;
    uint8_t code;
    uint8_t consumed;
};

// The successors of a path that stands before `p` in code set `set`, in the order the search
// ranks them: the set C step first, then set A before set B. A path stays in the set it is in
// while that set can take the byte, and in set C while digit pairs or FNC1 follow. Returns the
// number of steps written to `out` (at most 2); none at the end of the text.
int code128_expand_step(const unsigned char *p, CodeSet set, Step out[2]) {
    int count = 0;
    if (p[0] == kFnc1)
        out[count++] = {kSetC, 102, 1};
    else if (isDigit(p[0]) && isDigit(p[1]))
        out[count++] = {kSetC, static_cast<uint8_t>(10 * (p[0] - '0') + (p[1] - '0')), 2};
    int a = code128_step_a(p[0]);
    int b = code128_step_b(p[0]);
    switch (set) {
    case kSetA:
        if (a >= 0)
            out[count++] = {kSetA, static_cast<uint8_t>(a), 1};
        else if (b >= 0)
            out[count++] = {kSetB, static_cast<uint8_t>(b), 1};
        break;
    case kSetB:
        if (b >= 0)
            out[count++] = {kSetB, static_cast<uint8_t>(b), 1};
        else if (a >= 0)
            out[count++] = {kSetA, static_cast<uint8_t>(a), 1};
        break;
    case kSetC:
        if (count > 0) break;
        if (a >= 0) out[count++] = {kSetA, static_cast<uint8_t>(a), 1};
        if (b >= 0) out[count++] = {kSetB, static_cast<uint8_t>(b), 1};
        break;
    }
    return count;
}

// A path's rank: module count in the high half, number of data codes (switch codes left out) in the
// low half, so that one integer comparison orders paths by length, then by fewer data codes.
using Rank = uint64_t;
constexpr Rank kNoPath = UINT64_MAX;
constexpr Rank stepRank(CodeSet from, CodeSet to) {
    return (static_cast<Rank>(from == to ? kCodeModules : 2 * kCodeModules) << 32) + 1;
}

unsigned char *writePattern(unsigned char *out, unsigned pattern, int bits) {
    for (int bit = bits - 1; bit >= 0; --bit) *out++ = (pattern >> bit) & 1 ? 0xFF : 0x00;
    return out;
}

}  // namespace

extern "C" {

size_t code128_estimate_len(const char *text) {
    size_t length = std::strlen(text);
    return 11 * ((length * 11) / 10) + 55;
}

size_t code128_encode_gs1(const char *text, unsigned char *modules, size_t maxModules) {
    size_t length = std::strlen(text);
    auto *copy = static_cast<char *>(std::malloc(length + 1));
    if (!copy) return 0;
    char *out = copy;
    for (const char *p = text; *p;) {
        if (std::strncmp(p, "[FNC1]", 6) == 0) {
            *out++ = static_cast<char>(kFnc1);
            p += 6;
        } else if (*p == ' ') {
            ++p;
        } else {
            *out++ = *p++;
        }
    }
    *out = '\0';
    size_t result = code128_encode_bytes(copy, modules, maxModules);
    std::free(copy);
    return result;
}

// The symbol is the shortest one; among equally short ones, the one with fewer data codes; among
// those, the one whose choices, from the start code on, come first in the order of
// code128_expand_step and kStartOrder. Every path that reaches the same text position in the same
// code set continues alike, so the best continuation from each (position, set) is computed once,
// from the end of the text backwards, and the symbol is then read off from the front, taking at
// each point the first choice that keeps the best rank. Time and memory are linear in the text.
size_t code128_encode_bytes(const char *text, unsigned char *modules, size_t maxModules) {
    if (maxModules < 66) return 0;
    size_t limit = (maxModules > kLengthBound + kFrameModules ? kLengthBound + kFrameModules : maxModules) -
                   kFrameModules;
    const auto *input = reinterpret_cast<const unsigned char *>(text);
    size_t length = std::strlen(text);
    // No code takes more than two bytes: a longer text cannot fit, whatever its bytes.
    if (kCodeModules * (1 + (length + 1) / 2) > limit) return 0;

    // best[3 * p + set]: rank of the best way to finish the text from position p in that set.
    auto *best = static_cast<Rank *>(std::malloc(3 * (length + 1) * sizeof(Rank)));
    if (!best) return 0;
    for (int set = 0; set < 3; ++set) best[3 * length + set] = 0;
    for (size_t p = length; p-- > 0;) {
        for (int set = 0; set < 3; ++set) {
            Step steps[2];
            int count = code128_expand_step(input + p, static_cast<CodeSet>(set), steps);
            Rank rank = kNoPath;
            for (int i = 0; i < count; ++i) {
                Rank rest = best[3 * (p + steps[i].consumed) + steps[i].set];
                if (rest == kNoPath) continue;
                Rank candidate = rest + stepRank(static_cast<CodeSet>(set), steps[i].set);
                if (candidate < rank) rank = candidate;
            }
            best[3 * p + set] = rank;
        }
    }

    CodeSet set = kStartOrder[0];
    Rank total = kNoPath;
    for (CodeSet start : kStartOrder) {
        Rank rest = best[start];
        if (rest == kNoPath) continue;
        Rank candidate = rest + (static_cast<Rank>(kCodeModules) << 32) + 1;
        if (candidate < total) {
            total = candidate;
            set = start;
        }
    }
    size_t symbolModules = total == kNoPath ? 0 : static_cast<size_t>(total >> 32);
    if (symbolModules == 0 || symbolModules > limit) {
        std::free(best);
        return 0;
    }

    unsigned char *out = modules;
    std::memset(out, 0x00, kQuietZone);
    out += kQuietZone;
    unsigned position = 0;
    unsigned checksum = kStartCode[set];
    out = writePattern(out, kPatterns[kStartCode[set]], 11);
    auto emit = [&](unsigned code) {
        ++position;
        checksum += position * code;
        out = writePattern(out, kPatterns[code], 11);
    };
    for (size_t p = 0; p < length;) {
        Step steps[2];
        int count = code128_expand_step(input + p, set, steps);
        Rank here = best[3 * p + set];
        for (int i = 0; i < count; ++i) {
            Rank rest = best[3 * (p + steps[i].consumed) + steps[i].set];
            if (rest == kNoPath || rest + stepRank(set, steps[i].set) != here) continue;
            if (steps[i].set != set) emit(kSwitchCode[steps[i].set]);
            emit(steps[i].code);
            set = steps[i].set;
            p += steps[i].consumed;
            break;
        }
    }
    std::free(best);
    out = writePattern(out, kPatterns[checksum % 103], 11);
    out = writePattern(out, kStop, 13);
    std::memset(out, 0x00, kQuietZone);
    return symbolModules + kFrameModules;
}

}

void Code128TextLength::add(const char *bytes, size_t size) {
    static constexpr char kFnc1Text[] = "[FNC1]";
    for (size_t i = 0; i < size; ++i) {
        const char c = bytes[i];
        if (matched_ > 0) {
            if (c == kFnc1Text[matched_]) {
                if (++matched_ == 6) ++count_, matched_ = 0;
                continue;
            }
            // Only the first byte of "[FNC1]" is '[' or a space: the rest of a partial match is
            // copied, and `c` is looked at as a byte of its own.
            count_ += matched_;
            matched_ = 0;
        }
        if (c == '[')
            matched_ = 1;
        else if (c != ' ')
            ++count_;
    }
}
