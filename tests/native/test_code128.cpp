/*
 * Checks the Code 128 encoder module by module, a byte of 0xFF being a bar module and 0x00 a space
 * module. Expected symbols are built from lists of code values with the width tables, and encoder
 * calls go through a helper that also watches for stray writes. Short texts are compared with a
 * plain exhaustive search, which must agree even on ties between equally short symbols. Long texts
 * are read back from modules to codes to bytes instead. Sizes rest on one sum: n codes, start code
 * included, take 11n + 44 modules, the 44 being two quiet zones of 10, the check code of 11 and
 * the stop pattern of 13.
 */
#include "encoding/code128.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Modules = std::vector<unsigned char>;
using Codes = std::vector<int>;

// Bar and space widths of code values 0..105 (ISO/IEC 15417 symbol character table), bar first.
const char *const kWidths[106] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",
    "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",
    "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",
    "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",
    "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",
    "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",
    "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",
    "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",
    "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",
    "114131", "311141", "411131", "211412", "211214", "211232",
};
const char *const kStopWidths = "2331112";

// Even positions are bars and odd ones spaces, so "212222" starts with two 0xFF, one 0x00 and two
// 0xFF. The stop pattern has seven widths and therefore ends in a bar.
void appendWidths(Modules &out, const char *widths) {
    for (int i = 0; widths[i]; ++i) out.insert(out.end(), widths[i] - '0', i % 2 == 0 ? 0xFF : 0x00);
}

// The start code and the first data code both have weight 1, later codes their position: 105, 12,
// 34 gives 105 + 12 + 68 = 185, and 185 mod 103 is 82. The list must not be empty. The int sum
// stays in range for the longest text here, 5,955 times code 65, at about 1.15 billion.
int checkValue(const Codes &codes) {
    int sum = codes[0];
    for (size_t i = 1; i < codes.size(); ++i) sum += static_cast<int>(i) * codes[i];
    return sum % 103;
}

// The full symbol of `codes` (start code to last data code); the check code is computed.
Modules symbolOf(const Codes &codes) {
    Modules out(10, 0x00);
    for (int code : codes) appendWidths(out, kWidths[code]);
    appendWidths(out, kWidths[checkValue(codes)]);
    appendWidths(out, kStopWidths);
    out.insert(out.end(), 10, 0x00);
    return out;
}

// Reads a symbol back into its codes (without check code); empty when it is not a valid symbol.
Codes codesOf(const Modules &m) {
    // 55 modules is a start code with nothing after it. The size test comes first because the
    // unsigned subtraction would wrap for fewer than 44.
    if (m.size() < 55 || (m.size() - 44) % 11 != 0) return {};
    for (size_t i = 0; i < 10; ++i)
        if (m[i] || m[m.size() - 1 - i]) return {};
    Modules stop;
    appendWidths(stop, kStopWidths);
    // The last 23 modules are the 13 of the stop pattern and the 10 of the quiet zone.
    if (!std::equal(stop.begin(), stop.end(), m.end() - 23)) return {};
    Codes codes;
    // Ends where the stop pattern begins, so the check code is read as the last code. With 66
    // modules, codes are read at 10, 21 and 32; at 43 the sum reaches 66 and the loop is over.
    for (size_t at = 10; at + 23 < m.size(); at += 11) {
        int found = -1;
        for (int v = 0; v < 106 && found < 0; ++v) {
            Modules p;
            appendWidths(p, kWidths[v]);
            if (std::equal(p.begin(), p.end(), m.begin() + at)) found = v;
        }
        if (found < 0) return {};
        codes.push_back(found);
    }
    int check = codes.back();
    codes.pop_back();
    // The emptiness test has to precede checkValue, which reads the first code unconditionally.
    if (codes.empty() || checkValue(codes) != check) return {};
    return codes;
}

// Decodes the codes of a symbol into the bytes they stand for (0xF1..0xF4 for FNC1..FNC4).
std::string textOf(const Codes &codes) {
    std::string out;
    // Needs at least the start code; callers make sure that codesOf returned something.
    char set = codes[0] == 103 ? 'a' : codes[0] == 104 ? 'b' : 'c';
    for (size_t i = 1; i < codes.size(); ++i) {
        int c = codes[i];
        // 102 is FNC1 in all three sets, so it is handled before the current set matters.
        if (c == 102) { out += '\xF1'; continue; }
        if (set == 'c') {
            // A code is always two digits in set C: 5 gives "05".
            if (c < 100) { out += char('0' + c / 10); out += char('0' + c % 10); }
            else set = c == 100 ? 'b' : 'a';
            continue;
        }
        // 96, 97 and 99 mean the same in sets A and B, while 100 and 101 swap roles: each is FNC4
        // in one set and the switch to the other set in the other.
        if (c == 99) { set = 'c'; continue; }
        if (c == 96) { out += '\xF3'; continue; }
        if (c == 97) { out += '\xF2'; continue; }
        if (set == 'a') {
            // Set A holds bytes 32 to 95 as codes 0 to 63 and the control characters as 64 to 95,
            // so code 65 is byte 1.
            if (c < 64) out += char(c + 32);
            else if (c < 96) out += char(c - 64);
            else if (c == 101) out += '\xF4';
            else if (c == 100) set = 'b';
        } else {
            if (c < 96) out += char(c + 32);
            else if (c == 100) out += '\xF4';
            else if (c == 101) set = 'a';
        }
    }
    return out;
}

enum class Entry { Bytes, Gs1 };

struct Result {
    size_t count;
    Modules modules;
};

// Runs the encoder on a sentinel-filled buffer larger than maxModules and checks that nothing
// outside the reported modules was written.
Result encode(Entry entry, const std::string &text, size_t maxModules) {
    // 0xAA is neither a bar nor a space value, so any written module shows. The 64 spare bytes
    // catch writes past maxModules.
    Modules buffer(maxModules + 64, 0xAA);
    size_t n = entry == Entry::Gs1 ? code128_encode_gs1(text.c_str(), buffer.data(), maxModules)
                                   : code128_encode_bytes(text.c_str(), buffer.data(), maxModules);
    // Starting at the reported count, not at maxModules, means that a refused text, with count 0,
    // must leave the whole buffer untouched.
    for (size_t i = n; i < buffer.size(); ++i) {
        if (buffer[i] != 0xAA) {
            ADD_FAILURE() << "module " << i << " written beyond the " << n << " reported";
            break;
        }
    }
    return {n, Modules(buffer.begin(), buffer.begin() + n)};
}

struct Example {
    const char *name;
    Entry entry;
    std::string text;
    size_t maxModules;  // 0: the allowance of code128_estimate_len
    Codes codes;        // start to last data code; empty when nothing is encoded
    int check;          // -1: not stated, computed
};

// GoogleTest finds this through the argument's namespace, so it must stay beside Example. Without
// it a failing case would be printed as raw bytes.
void PrintTo(const Example &e, std::ostream *os) { *os << e.name; }

class Code128Examples : public ::testing::TestWithParam<Example> {};

TEST_P(Code128Examples, ProduceTheStandardSymbol) {
    const Example &e = GetParam();
    size_t max = e.maxModules ? e.maxModules : code128_estimate_len(e.text.c_str());
    Result r = encode(e.entry, e.text, max);
    if (e.codes.empty()) {
        EXPECT_EQ(r.count, 0u);
        return;
    }
    if (e.check >= 0) {
        // Checks checkValue itself against a stated number, since symbolOf would carry an error in
        // it into the expected modules.
        EXPECT_EQ(checkValue(e.codes), e.check);
    }
    EXPECT_EQ(r.count, 11 * e.codes.size() + 44);
    EXPECT_EQ(r.modules, symbolOf(e.codes));
}

// In set C these are the pairs 01 01 23 45 67 89 01 28, the codes after FNC1 in the gs1_fnc1 case.
std::string digits16 = "0101234567890128";

// Several rows fix choices between equal lengths: "123" could also be 103, 17, 18, 19, four codes
// as well, but the start in C wins, and "AB" takes A over B. The size rows sit on the edge: "AB"
// has three codes and needs 33 + 44 = 77 modules. An empty text has an allowance of only 55, under
// the minimum of 66, and gives nothing, whereas three spaces have 88 and give a bare start code.
INSTANTIATE_TEST_SUITE_P(
    Table, Code128Examples,
    ::testing::Values(
        Example{"A_at_66", Entry::Bytes, "A", 66, {103, 33}, 33},
        Example{"ab", Entry::Bytes, "ab", 0, {104, 65, 66}, 95},
        Example{"Ab_starts_in_B", Entry::Bytes, "Ab", 0, {104, 33, 66}, 63},
        Example{"AB_prefers_A_over_B", Entry::Bytes, "AB", 0, {103, 33, 34}, -1},
        Example{"digits_1234", Entry::Bytes, "1234", 0, {105, 12, 34}, 82},
        Example{"digits_123", Entry::Bytes, "123", 0, {105, 12, 101, 19}, -1},
        Example{"digits_12345", Entry::Bytes, "12345", 0, {105, 12, 34, 101, 21}, 57},
        Example{"A1234B", Entry::Bytes, "A1234B", 0, {103, 33, 99, 12, 34, 101, 34}, 82},
        Example{"gs1_fnc1", Entry::Gs1, "[FNC1]" + digits16, 0, {105, 102, 1, 1, 23, 45, 67, 89, 1, 28}, 63},
        Example{"gs1_drops_spaces", Entry::Gs1, "Hello World", 0,
                {104, 40, 69, 76, 76, 79, 55, 79, 82, 76, 68}, -1},
        Example{"lower_case_fnc1_is_text", Entry::Gs1, "[fnc1]", 0, {104, 59, 70, 78, 67, 17, 61}, -1},
        Example{"spaces_only", Entry::Gs1, "   ", 0, {105}, 2},
        Example{"empty_with_allowance", Entry::Gs1, "", 0, {}, -1},
        Example{"empty_at_66", Entry::Bytes, "", 66, {105}, 2},
        Example{"control_characters_in_A", Entry::Bytes, "\x01\x1F", 0, {103, 65, 95}, -1},
        Example{"non_ascii", Entry::Gs1, "\xE4\xB8\xAD\xE6\x96\x87", 0, {}, -1},
        Example{"byte_0x80", Entry::Bytes, "A\x80", 200, {}, -1},
        Example{"AB_at_77", Entry::Bytes, "AB", 77, {103, 33, 34}, -1},
        Example{"AB_at_76", Entry::Bytes, "AB", 76, {}, -1},
        Example{"below_66", Entry::Bytes, "A", 65, {}, -1}));

// The estimate is an allowance for the raw text, not the size of the symbol. "[FNC1]" counts as
// six bytes although it becomes one code, and ten digits are allowed 176 modules although five
// pairs in set C need 110.
TEST(Code128Estimate, CountsBytesAsWritten) {
    EXPECT_EQ(code128_estimate_len(""), 55u);
    EXPECT_EQ(code128_estimate_len("A"), 66u);
    EXPECT_EQ(code128_estimate_len("[FNC1]"), 11u * 6 + 55);
    EXPECT_EQ(code128_estimate_len("0123456789"), 11u * 11 + 55);
    EXPECT_EQ(code128_estimate_len("a b"), 11u * 3 + 55);
}

// ---- The exhaustive search, written out step by step, as the reference for the encoder. ----

struct RefEntry {
    // Index of the entry before this one, -1 for a start code. An index stays valid when the
    // vector grows; a pointer would not.
    int prev;
    const unsigned char *next;
    // Modules from the start code through this code, switches included, without the fixed 44.
    uint16_t length;
    char set;
    // The start or data code only. A switch code is not stored; it follows from a set that differs
    // from the previous entry's.
    int code;
};

// Returns -1 for a byte the set lacks, such as lower case letters. Control characters 0x01 to 0x1F
// become 65 to 95; byte 0 has no code because it ends the text.
int refCodeA(unsigned char c) {
    if (c >= 0x20 && c <= 0x5F) return c - 32;
    if (c >= 0x01 && c <= 0x1F) return c + 64;
    if (c == 0xF1) return 102;
    if (c == 0xF2) return 97;
    if (c == 0xF3) return 96;
    if (c == 0xF4) return 101;
    return -1;
}

// Differs from set A in taking 0x60 to 0x7F instead of the control characters, and in FNC4 being
// 100.
int refCodeB(unsigned char c) {
    if (c >= 0x20 && c <= 0x7F) return c - 32;
    if (c == 0xF1) return 102;
    if (c == 0xF2) return 97;
    if (c == 0xF3) return 96;
    if (c == 0xF4) return 100;
    return -1;
}

Modules referenceEncode(const std::string &text, size_t maxModules) {
    if (maxModules < 66) return {};
    const auto *in = reinterpret_cast<const unsigned char *>(text.c_str());
    // The order C, A, B decides ties, because entries are examined in the order they were added
    // and the first of equal length is kept.
    std::vector<RefEntry> entries = {{-1, in, 11, 'c', 105}, {-1, in, 11, 'a', 103}, {-1, in, 11, 'b', 104}};
    int best = -1;
    // What the start code, data codes and switches may take together: 77 modules leave 33, three
    // codes.
    unsigned limit = static_cast<unsigned>(maxModules - 44);
    auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
    auto stepAB = [&](size_t e, char set) {
        // A copy, since push_back can move the vector's storage and would leave a reference
        // dangling.
        RefEntry from = entries[e];
        int code = set == 'a' ? refCodeA(*from.next) : refCodeB(*from.next);
        if (code < 0) return;
        // Changing set costs one more code of 11 modules.
        uint16_t len = static_cast<uint16_t>(from.length + 11 + (from.set != set ? 11 : 0));
        entries.push_back({static_cast<int>(e), from.next + 1, len, set, code});
    };
    // The vector is also the work queue: steps append to it while it is scanned, so the size must
    // be read again each round.
    for (size_t e = 0; e < entries.size(); ++e) {
        RefEntry cur = entries[e];
        const unsigned char *p = cur.next;
        if (*p == 0) {
            // A length equal to the limit counts only while nothing has been found, which lets a
            // symbol fill the buffer exactly. After that a path must be strictly shorter, so the
            // earliest one wins.
            if (cur.length < limit || (best < 0 && cur.length == limit)) {
                best = static_cast<int>(e);
                limit = cur.length;
            }
            continue;
        }
        // Text remains, so at least 11 more modules are needed and this path cannot finish within
        // the limit.
        if (cur.length >= limit) continue;
        bool cStep = false;
        int cCode = -1, consumed = 0;
        // Looking at p[1] is in bounds: p[0] is not the terminator, so p[1] is at worst the
        // terminator, which is no digit.
        if (p[0] == 0xF1) { cCode = 102; consumed = 1; }
        else if (digit(p[0]) && digit(p[1])) { cCode = 10 * (p[0] - '0') + (p[1] - '0'); consumed = 2; }
        if (cCode >= 0) {
            uint16_t len = static_cast<uint16_t>(cur.length + 11 + (cur.set != 'c' ? 11 : 0));
            entries.push_back({static_cast<int>(e), p + consumed, len, 'c', cCode});
            cStep = true;
        }
        if (cur.set == 'a') {
            // A path leaves set A for B only when A has no code for the byte, and the same holds
            // the other way round. The step into set C, if there is one, has already been queued
            // as an alternative.
            if (refCodeA(*p) >= 0) stepAB(e, 'a'); else stepAB(e, 'b');
        } else if (cur.set == 'b') {
            if (refCodeB(*p) >= 0) stepAB(e, 'b'); else stepAB(e, 'a');
        } else if (!cStep) {
            // A single digit or other byte that set C cannot take branches into both sets, A
            // first.
            stepAB(e, 'a');
            stepAB(e, 'b');
        }
    }
    if (best < 0) return {};
    // Each code is 11 modules, switches included: "A1234B" has length 77 and so 7 codes.
    Codes codes(entries[best].length / 11);
    size_t pos = codes.size();
    for (int e = best; e >= 0; e = entries[e].prev) {
        codes[--pos] = entries[e].code;
        int prev = entries[e].prev;
        // The list is filled from the back, so the switch is written after its data code here and
        // ends up in front of it.
        if (prev >= 0 && entries[prev].set != entries[e].set)
            codes[--pos] = entries[e].set == 'a' ? 101 : entries[e].set == 'b' ? 100 : 99;
    }
    return symbolOf(codes);
}

std::string randomText(std::mt19937 &rng, size_t maxLength) {
    // Digits are 40 of the 67 bytes, so pairs and switches to set C are frequent. Every byte has a
    // code in set A or B, and none is NUL, which would cut the text short at c_str().
    static const std::string pool = std::string("0123456789012345678901234567890123456789") +
                                    "ABCXYZ !?_" + "abcxyz{~\x7F" + "\x01\x09\x1F" + "\xF1\xF1\xF2\xF3\xF4";
    std::uniform_int_distribution<size_t> length(0, maxLength);
    std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
    std::string s;
    for (size_t n = length(rng); n > 0; --n) s += pool[pick(rng)];
    return s;
}

TEST(Code128Search, MatchesTheExhaustiveSearchOnRandomTexts) {
    // The fixed seed repeats the same texts from run to run, though the distributions may map it
    // differently in another standard library.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 6000; ++round) {
        // Ten bytes at most, because the search branches at digit pairs and grows quickly with
        // length.
        std::string text = randomText(rng, 10);
        size_t allowance = code128_estimate_len(text.c_str());
        Modules expected = referenceEncode(text, allowance);
        // Also just at and just below the best symbol's own size, and some tighter bounds.
        std::vector<size_t> bounds = {allowance, 66, 99, 132};
        if (!expected.empty()) {
            // The exact size must still succeed, and one module less must give nothing, as no
            // shorter path exists.
            bounds.push_back(expected.size());
            bounds.push_back(expected.size() - 1);
        }
        for (size_t max : bounds) {
            Modules want = max == allowance ? expected : referenceEncode(text, max);
            Result got = encode(Entry::Bytes, text, max);
            ASSERT_EQ(got.modules, want) << "text bytes " << ::testing::PrintToString(text) << " max " << max;
            ASSERT_EQ(got.count, want.size());
        }
    }
}

// Literals are split after a hex escape because the escape would otherwise take in the hex digits
// that follow it.
TEST(Code128Search, MatchesTheExhaustiveSearchOnDigitAndLetterMixes) {
    // Where digit pairs border other characters the tie-breaking matters most.
    const char *texts[] = {"12A12A12A", "1A2B34C", "A12B", "123A4567", "\xF1" "12A\xF1" "3", "a12b34c56",
                           "99a9", "1234a", "a1234", "12\x01" "34", "0\xF1" "00"};
    for (const char *text : texts) {
        size_t max = code128_estimate_len(text);
        EXPECT_EQ(encode(Entry::Bytes, text, max).modules, referenceEncode(text, max)) << text;
    }
}

TEST(Code128Search, LongTextsRoundTripWithinTheBuffer) {
    std::string text;
    for (int i = 0; i < 120; ++i) text += "12A";
    Result r = encode(Entry::Gs1, text, 4096);
    ASSERT_GT(r.count, 0u);
    Codes codes = codesOf(r.modules);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(textOf(codes), text);
    // Three codes a group: a switch to set C never pays for a single digit pair.
    EXPECT_EQ(r.count, 11u * (1 + 120 * 3) + 44);

    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        std::string t = randomText(rng, 300);
        Result rr = encode(Entry::Bytes, t, 4096);
        // Up to 300 bytes can need more than 367 codes once switches are counted, so a refusal is
        // accepted here. What is written must read back unchanged.
        if (rr.count == 0) continue;
        Codes c = codesOf(rr.modules);
        ASSERT_FALSE(c.empty());
        EXPECT_EQ(textOf(c), t);
    }
}

TEST(Code128Search, RefusesSymbolsBeyondTheBuffer) {
    // 4096 modules hold the start code and 367 more codes.
    std::string fits(367, 'Q');
    // 4,092 modules; one more letter would make 4,103.
    EXPECT_EQ(encode(Entry::Bytes, fits, 4096).count, 11u * 368 + 44);
    std::string over(368, 'Q');
    EXPECT_EQ(encode(Entry::Bytes, over, 4096).count, 0u);
}

TEST(Code128Search, SixteenBitPathLengthBoundsTheSymbol) {
    // With the start code, 5,955 letters make a path of 65,516 modules, within 16 bits;
    // 5,957 letters make 65,538.
    std::string fits(5955, 'a');
    std::string over(5957, 'a');
    // 70,000 modules would hold either symbol, the larger needing 65,582, so the refusal below
    // comes from the path length and not from the buffer.
    Result r = encode(Entry::Bytes, fits, 70000);
    EXPECT_EQ(r.count, 11u * 5956 + 44);
    EXPECT_EQ(textOf(codesOf(r.modules)), fits);
    EXPECT_EQ(encode(Entry::Bytes, over, 70000).count, 0u);
}

// The GS1 step as written: "[FNC1]" exactly becomes FNC1, a space goes, any other byte stays.
std::string gs1Copy(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        // Near the end compare sees only the bytes that are left, so a cut placeholder does not
        // match. "[[FNC1]]" becomes three bytes: a bracket, FNC1 and a bracket.
        if (text.compare(i, 6, "[FNC1]") == 0) {
            out.push_back('\xF1');
            i += 6;
        } else if (text[i] == ' ') {
            ++i;
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

TEST(Code128TextLength, IsTheLengthOfTheGs1CopyWhereverTheTextIsCut) {
    std::mt19937 rng(1103);
    const std::string pool[] = {"[FNC1]", "[", "F", "N", "C", "1", "]", " ", "a", "[FN", "C1]", "[[FNC1]]", "[fnc1]"};
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        for (int k = static_cast<int>(rng() % 12); k > 0; --k) text += pool[rng() % 13];
        const size_t expected = gs1Copy(text).size();
        Code128TextLength length;
        for (size_t at = 0; at < text.size();) {
            // Pieces of 0 to 4 bytes are shorter than the six of "[FNC1]", so a placeholder is
            // always spread over several calls, and empty calls are covered too.
            const size_t piece = std::min<size_t>(rng() % 5, text.size() - at);
            length.add(text.data() + at, piece);
            // The running value may never overshoot: after "[FN" a count of 3 would be too high if
            // "C1]" follows, since the whole is then one byte. finish settles such an open start,
            // and "[FN" alone counts 3.
            EXPECT_LE(length.value(), expected);
            at += piece;
        }
        ASSERT_EQ(length.finish(), expected) << text;
    }
}

// The longest text that any symbol in 4096 modules holds is one of digit pairs: 734 digits fit,
// 735 do not, and neither does any other text of 735 bytes.
TEST(Code128TextLength, BoundsWhatTheBufferHolds) {
    // (4096 - 44) / 11 gives 368 codes; without the start code 367 remain, each holding two
    // digits.
    EXPECT_EQ(code128MaxText(4096), 734u);
    EXPECT_GT(encode(Entry::Gs1, std::string(734, '7'), 4096).count, 0u);
    EXPECT_EQ(encode(Entry::Gs1, std::string(735, '7'), 4096).count, 0u);
    // FNC1 is one byte in the copy but takes a code of its own, the 369th.
    EXPECT_EQ(encode(Entry::Gs1, std::string(734, '7') + "[FNC1]", 4096).count, 0u);
    // Spaces are left out before the text is measured.
    EXPECT_GT(encode(Entry::Gs1, std::string(734, '7') + "    ", 4096).count, 0u);
    // The smallest buffers: START C and one digit pair in 66 modules, six pairs in 121.
    EXPECT_EQ(code128MaxText(66), 2u);
    EXPECT_EQ(encode(Entry::Bytes, "12", 66).count, 66u);
    EXPECT_EQ(encode(Entry::Bytes, "123", 66).count, 0u);
    // (121 - 44) / 11 is 7 codes, the start code and six pairs.
    EXPECT_EQ(code128MaxText(121), 12u);
    EXPECT_EQ(encode(Entry::Bytes, std::string(12, '1'), 121).count, 121u);
    EXPECT_EQ(encode(Entry::Bytes, std::string(13, '1'), 121).count, 0u);
    // Below 66 modules no symbol is written, so no text length is allowed either.
    EXPECT_EQ(code128MaxText(65), 0u);
}

}  // namespace
