/*
 * Drives the UTF-8 to GBK converter through the calls that fill a buffer, return a string, append
 * to one, or only count, and compares the bytes with three yardsticks: a table of hand-picked
 * cases, glibc's iconv, and a plain character-at-a-time converter built here on the generated
 * tables. The buffer call is reached mainly through a helper that copies the input to the heap,
 * checks the terminator and frees the result. Random inputs come from fixed seeds, so a failing
 * round returns on the next run. The length counter is measured against the converter itself, so
 * it relies on the other comparisons.
 */
#include "encoding/gbk.h"

#include <gtest/gtest.h>

#include "tests/native/support.h"
#include <iconv.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "encoding/gbk_tables.inc"

namespace {

using testsupport::kAddressSanitizer;

// Takes int rather than char because a constant such as 0xD6 inside braces would be a narrowing
// error where char is signed.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

// Encodes one code point by hand, choosing the length from its size: 0x4E2D takes the three-byte
// branch and gives 0xE0 | 4, 0x80 | 0x38, 0x80 | 0x2D, that is E4 B8 AD. Surrogates are not
// refused: 0xD800 comes out as ED A0 80.
std::string utf8(char32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    return s;
}

std::string hex(const std::string &s) {
    std::string h;
    char part[4];
    // The unsigned loop variable matters: a negative char would widen to int and print as
    // FFFFFFD6, cut to fit the four-byte part.
    for (unsigned char c : s) {
        std::snprintf(part, sizeof part, "%02X ", c);
        h += part;
    }
    return h;
}

// Converts through the buffer interface from a heap copy of exactly the input's size, so that a
// read past the end shows up under AddressSanitizer.
std::string convertExact(const std::string &input, int *returned) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[input.empty() ? 1 : input.size()]);
    std::memcpy(copy.get(), input.data(), input.size());
    uint8_t *out = nullptr;
    *returned = utf8ToGbkBuffer(&out, copy.get(), static_cast<int32_t>(input.size()));
    // A failed call leaves no buffer to release: it either does not touch the pointer or sets it
    // to null, as the tests for bad arguments and failed allocation check.
    if (*returned < 0) return "(failed)";
    std::string result(reinterpret_cast<char *>(out), static_cast<size_t>(*returned));
    // The terminator lies just past the counted bytes, so the returned length excludes it. ASSERT
    // macros cannot stand here, because the function returns a value.
    EXPECT_EQ(out[*returned], 0) << "missing terminator";
    std::free(out);
    return result;
}

struct Case {
    const char *name;
    std::string input;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of a dump of the
// struct's bytes.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class GbkCases : public testing::TestWithParam<Case> {};

TEST_P(GbkCases, Converts) {
    const Case &c = GetParam();
    int n = 0;
    std::string viaBuffer = convertExact(c.input, &n);
    EXPECT_EQ(hex(viaBuffer), hex(c.expected));
    EXPECT_EQ(n, static_cast<int>(c.expected.size()));
    // The output cannot outgrow the input: an ASCII byte stays one byte, and a two-byte GBK code
    // replaces at least two bytes of UTF-8.
    EXPECT_LE(n, static_cast<int>(c.input.size()));
    EXPECT_EQ(hex(utf82gbkString(c.input)), hex(c.expected));
}

// Texts holding a zero byte carry an explicit length, or they would end at it. Literals are split
// where a letter such as A or b follows a hex escape, which would otherwise swallow it as another
// digit. The private-use cases sit on row borders: a row holds 94 codes, so E4C6 + 93 = E523 is
// still AA FE and E524 starts AB A1. A stray lead or continuation byte consumes the byte after it,
// so 80 41 42 leaves only B. The overlong E0 81 81 decodes to 0x41, yet must vanish rather than
// become A.
const Case kCases[] = {
    {"Empty", "", ""},
    {"AsciiUnchanged", std::string("abc 0189\t\r\n\x01\x1b\x7f", 14), std::string("abc 0189\t\r\n\x01\x1b\x7f", 14)},
    {"ZeroBytesKept", std::string("a\0b\0", 4), std::string("a\0b\0", 4)},
    {"CjkTable", "\xE4\xB8\xAD", bytes({0xD6, 0xD0})},
    {"YiBelowCjkTable", "\xE4\xB8\x80", bytes({0xD2, 0xBB})},
    {"IdeographicComma", "\xE3\x80\x81", bytes({0xA1, 0xA2})},
    {"FullWidthExclamation", "\xEF\xBC\x81", bytes({0xA3, 0xA1})},
    {"LatinPinyin", "\xC3\xA9", bytes({0xA8, 0xA6})},
    {"MiddleDot", "\xC2\xB7", bytes({0xA1, 0xA4})},
    {"Cyrillic", "\xD0\x90", bytes({0xA7, 0xA1})},
    {"TrailByteBelow80", "\xCB\x8A", bytes({0xA8, 0x40})},
    {"PrivateUseFirst", utf8(0xE4C6), bytes({0xAA, 0xA1})},
    {"PrivateUseEndOfFirstRow", utf8(0xE523), bytes({0xAA, 0xFE})},
    {"PrivateUseSecondRow", utf8(0xE524), bytes({0xAB, 0xA1})},
    {"PrivateUseEndOfRowAF", utf8(0xE6F9), bytes({0xAF, 0xFE})},
    {"PrivateUseRowF8", utf8(0xE6FA), bytes({0xF8, 0xA1})},
    {"PrivateUseLast", utf8(0xE98B), bytes({0xFE, 0xFE})},
    {"PrivateUseOutsideBlock", utf8(0xE4C5) + utf8(0xE98C), ""},
    {"EuroDropped",
     "a\xE2\x82\xAC"
     "b\xE4\xB8\xAD",
     std::string("ab") + bytes({0xD6, 0xD0})},
    {"FourByteDropped", "x\xF0\x9F\x98\x80y\xC3\xA9", std::string("xy") + bytes({0xA8, 0xA6})},
    {"CutThreeByteAtEnd", "ab\xE4\xB8", "ab"},
    {"CutLeadAtEnd", "\xE4\xB8\xAD\xE4", bytes({0xD6, 0xD0})},
    {"CutTwoByteAtEnd", "a\xC3", "a"},
    {"LoneContinuationTakesNextByte",
     "\x80"
     "AB",
     "B"},
    {"BrokenLeadTakesNextByte",
     "\xE4"
     "AB",
     "B"},
    {"OverlongDropped",
     "\xE0\x81\x81"
     "z",
     "z"},
    {"SurrogateDropped",
     "\xED\xA0\x80"
     "z",
     "z"},
};

// Each case name becomes part of a test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Gbk, GbkCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &info) { return info.param.name; });

TEST(GbkBuffer, RejectsBadArgumentsWithoutTouchingOut) {
    const uint8_t text[] = {'a'};
    uint8_t sentinel = 0;
    // Aiming the pointer at a local makes a stray write visible: after a rejected call it must
    // still hold this address, not null and not a new buffer.
    uint8_t *out = &sentinel;
    EXPECT_EQ(utf8ToGbkBuffer(nullptr, text, 1), -1);
    EXPECT_EQ(utf8ToGbkBuffer(&out, nullptr, 1), -1);
    EXPECT_EQ(out, &sentinel);
    EXPECT_EQ(utf8ToGbkBuffer(&out, text, -1), -1);
    EXPECT_EQ(out, &sentinel);
}

TEST(GbkBuffer, EmptyInputGetsTerminatedBuffer) {
    const uint8_t text[] = {'a'};
    uint8_t *out = nullptr;
    // The input pointer is valid and only the length is zero, which separates this case from the
    // null input that is refused. Zero is a success here and still hands over a buffer the caller
    // must free.
    ASSERT_EQ(utf8ToGbkBuffer(&out, text, 0), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out[0], 0);
    std::free(out);
}

// Everything outside the user-defined block must agree with glibc's code page 936 wherever it
// gives a two-byte code, and come out empty where it gives one byte or none.
TEST(GbkBuffer, AgreesWithIconvCp936) {
    iconv_t cd = iconv_open("CP936", "UTF-8");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << "glibc has no CP936 converter";
    int twoByte = 0, mismatches = 0;
    // Starts above ASCII because a one-byte answer is cleared from the reference below, which
    // would make plain letters look like mismatches.
    for (char32_t cp = 0x80; cp <= 0xFFFF; ++cp) {
        // Surrogates are not characters, so iconv has no answer for them. The second range is the
        // user-defined block, whose borders the case table checks.
        if ((cp >= 0xD800 && cp <= 0xDFFF) || (cp >= 0xE4C6 && cp <= 0xE98B)) continue;
        std::string in = utf8(cp);
        char outBuf[8];
        // iconv advances both pointers and lowers both counts as it works, so it needs fresh
        // copies for each character; afterwards outPtr marks the end of what was written.
        char *inPtr = &in[0];
        char *outPtr = outBuf;
        size_t inLeft = in.size(), outLeft = sizeof outBuf;
        // A call with null buffers returns the descriptor to its initial state, so a character
        // that failed cannot affect the next one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        std::string reference;
        // On an error, or with input left over, the reference stays empty, which means the
        // converter is expected to drop the character.
        if (r != static_cast<size_t>(-1) && inLeft == 0) reference.assign(outBuf, outPtr);
        if (reference.size() != 2)
            reference.clear();
        else
            ++twoByte;
        int n = 0;
        std::string ours = convertExact(in, &n);
        if (ours != reference) {
            ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(cp) << ": got " << hex(ours) << ", iconv "
                          << hex(reference);
            // ADD_FAILURE does not end the test, so the loop stops itself after 20 mismatches
            // instead of reporting thousands.
            if (++mismatches == 20) break;
        }
    }
    iconv_close(cd);
    EXPECT_GT(twoByte, 20000) << "iconv produced too few two-byte codes to be a real comparison";
}

TEST(GbkBuffer, MixedSentenceMatchesIconv) {
    const std::string text = "价格：12.5元（含税）—— 谢谢惠顾！№1 ①②③ ㈠ ← → ≤ ≥ ※ 〔〕 Ωω Ёё ü ǖ ǘ ǚ ǜ";
    iconv_t cd = iconv_open("CP936", "UTF-8");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string in = text;
    // Twice the input size is ample, since GBK takes no more bytes than UTF-8 for the same text.
    std::string outBuf(in.size() * 2, '\0');
    char *inPtr = &in[0];
    char *outPtr = &outBuf[0];
    size_t inLeft = in.size(), outLeft = outBuf.size();
    // A character that CP936 lacks makes iconv return -1, so the sentence may hold only characters
    // it can convert.
    ASSERT_NE(iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<size_t>(-1));
    iconv_close(cd);
    // outLeft counts the unused bytes, so the difference is the length written.
    outBuf.resize(outBuf.size() - outLeft);
    EXPECT_EQ(hex(utf82gbkString(text)), hex(outBuf));
}

// Arbitrary bytes never make the converter read past its input or write past its buffer.
TEST(GbkBuffer, RandomBytesStayInBounds) {
    std::mt19937 rng(936);
    std::uniform_int_distribution<int> byte(0, 255);
    // An ASCII letter, the first and last continuation bytes and several lead bytes: drawn from so
    // small a set, whole, cut and misordered sequences turn up far more often than among uniform
    // bytes.
    const uint8_t interesting[] = {0x41, 0x80, 0xBF, 0xC2, 0xC3, 0xD0, 0xE2, 0xE4, 0xEE, 0xEF, 0xF0};
    std::uniform_int_distribution<size_t> pick(0, sizeof interesting - 1);
    for (int round = 0; round < 2000; ++round) {
        // Lengths run from 0 to 16. As 17 is odd, each length meets both even rounds, which pick
        // from the small set, and odd rounds, which use uniform bytes.
        std::string in(static_cast<size_t>(round % 17), '\0');
        for (char &c : in) c = static_cast<char>(round % 2 ? byte(rng) : interesting[pick(rng)]);
        int n = 0;
        std::string out = convertExact(in, &n);
        // Malformed text is not an error: bytes without a mapping are dropped and the call still
        // succeeds.
        ASSERT_GE(n, 0);
        ASSERT_LE(out.size(), in.size()) << hex(in);
    }
}

TEST(GbkBuffer, LongTextConvertsWhole) {
    // 中a é€😀·\n: ideograph, ASCII, pair character, dropped Euro, dropped four-byte character.
    const std::string unit =
        "\xE4\xB8\xAD"
        "a \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xC2\xB7\n";
    // The codes for é and · end up side by side because the Euro sign and the four-byte character
    // between them leave nothing behind.
    const std::string unitGbk = bytes({0xD6, 0xD0}) + "a " + bytes({0xA8, 0xA6, 0xA1, 0xA4}) + "\n";
    std::string text, expected;
    // The unit is 17 bytes and converts to 9, so the loop stops after 6,024 units with 102,408
    // bytes of text and 54,216 expected.
    while (text.size() < 100 * 1024) {
        text += unit;
        expected += unitGbk;
    }
    std::string out = utf82gbkString(text);
    ASSERT_EQ(out.size(), expected.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing both long strings.
    EXPECT_TRUE(out == expected);
}

// The process's address space is capped so that the output buffer cannot be allocated; the
// converter must report -1 rather than end the process.
TEST(GbkBuffer, AllocationFailureIsReported) {
    if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer does not run under an address-space limit";
    // The child builds its text and redirects stdout to a temporary file before the cap, since
    // both need memory or descriptors. The output would need 64 MiB plus a terminator. Here the
    // pointer must become null, unlike with bad arguments, where it is left alone. Two conversions
    // fail, so the message must appear exactly twice; stdout is flushed first because stdio may
    // still hold it. Exit codes 10 to 14 name the step that went wrong, and _Exit leaves without
    // running destructors or exit handlers.
    EXPECT_EXIT(
        {
            std::string text(64u << 20, 'a');
            std::FILE *captured = std::tmpfile();
            if (captured == nullptr || dup2(fileno(captured), STDOUT_FILENO) < 0) std::_Exit(10);
            if (!testsupport::limitAddressSpace(64u << 20)) std::_Exit(11);

            uint8_t sentinel = 0;
            uint8_t *out = &sentinel;
            int n = utf8ToGbkBuffer(&out, reinterpret_cast<const uint8_t *>(text.data()),
                                    static_cast<int32_t>(text.size()));
            if (n != -1 || out != nullptr) std::_Exit(12);
            if (!utf82gbkString(text).empty()) std::_Exit(13);

            std::fflush(stdout);
            char written[128] = {};
            ssize_t got = pread(fileno(captured), written, sizeof written - 1, 0);
            const char *line = "[xmalloc]xmalloc fail!!\n";
            if (got < 0 || std::string(written) != std::string(line) + line) std::_Exit(14);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// The converter as first written: the generated arrays and two hash maps, one character at a
// time. The table-driven converter must give its bytes for any input.
std::string referenceConvert(const std::string &text) {
    // Both maps are static, so they are built on the first call and reused for the many thousands
    // that follow. This one is keyed by code point, the other by two raw UTF-8 bytes, so é is
    // looked up as 0xC3A9.
    static const std::unordered_map<uint16_t, uint16_t> unicodeMap(std::begin(unicodeToGbkPairs),
                                                                   std::end(unicodeToGbkPairs));
    static const std::unordered_map<uint16_t, uint16_t> pairMap(std::begin(utf8PairToGbkPairs),
                                                                std::end(utf8PairToGbkPairs));
    std::string out;
    const auto *p = reinterpret_cast<const uint8_t *>(text.data());
    const uint8_t *end = p + text.size();
    while (p < end) {
        uint8_t b = *p++;
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            continue;
        }
        // Zero stands for no mapping; such a character writes nothing.
        uint16_t code = 0;
        // The length test comes first so that p[0] and p[1] are read only when they exist. A
        // three-byte lead that is cut short or followed by a wrong byte falls through to the pair
        // branch.
        if (end - p >= 2 && (b & 0xF0) == 0xE0 && (p[0] & 0xC0) == 0x80 && (p[1] & 0xC0) == 0x80) {
            // E4 B8 AD gives 0x4000 | 0xE00 | 0x2D = 0x4E2D, which is entry 0x2B of the ideograph
            // table. The result has at most 16 bits, so the cast for the map lookup loses nothing.
            uint32_t cp = (uint32_t(b & 0x0F) << 12) | (uint32_t(p[0] & 0x3F) << 6) | (p[1] & 0x3F);
            p += 2;
            // The table starts at 0x4E02, so 0x4E00 and 0x4E01 go to the map like punctuation
            // does.
            if (cp >= 0x4E02 && cp <= 0x9FA5) {
                code = gbkCjkTable[cp - 0x4E02];
            } else if (cp >= 0xE4C6 && cp <= 0xE98B) {
                code = gbkPrivateUseTable[cp - 0xE4C6];
            } else {
                auto found = unicodeMap.find(static_cast<uint16_t>(cp));
                if (found != unicodeMap.end()) code = found->second;
            }
        } else {
            // A last byte with no partner is dropped.
            if (p == end) break;
            // The second byte is consumed whatever it is, even ASCII. A four-byte character
            // therefore passes as two unmapped pairs, F0 9F and 98 80.
            auto found = pairMap.find(static_cast<uint16_t>(b << 8 | *p++));
            if (found != pairMap.end()) code = found->second;
        }
        if (code != 0) {
            out.push_back(static_cast<char>(code >> 8));
            out.push_back(static_cast<char>(code & 0xFF));
        }
    }
    return out;
}

// Returns void because the ASSERT macros need it. They leave only this function, so a caller's
// loop goes on to its next input after a failure.
void expectSameAsReference(const std::string &in) {
    int n = 0;
    const std::string expected = referenceConvert(in);
    ASSERT_EQ(hex(convertExact(in, &n)), hex(expected)) << "input " << hex(in);
    ASSERT_EQ(hex(utf82gbkString(in)), hex(expected)) << "input " << hex(in);
    // Starting from a non-empty string shows that appending keeps what was already there.
    std::string appended = "head";
    appendUtf8AsGbk(appended, in.data(), in.size());
    ASSERT_EQ(hex(appended), hex("head" + expected)) << "input " << hex(in);
}

// Every two- and three-byte sequence, alone, before a letter, and after a letter (which moves it
// off the eight-byte ASCII steps).
TEST(GbkDifferential, EverySequenceOfTwoAndThreeBytes) {
    for (int b = 0x80; b <= 0xFF; ++b) {
        for (int c = 0; c <= 0xFF; ++c) {
            const std::string pair = bytes({b, c});
            expectSameAsReference(pair);
            expectSameAsReference(pair + "z");
            if ((b & 0xF0) != 0xE0) continue;
            // The range reaches past both ends of the continuation bytes, 0x80 to 0xBF, so valid
            // third bytes and those that break the sequence are both tried.
            for (int d = 0x70; d <= 0xC0; ++d) {
                const std::string three = pair + static_cast<char>(d);
                expectSameAsReference(three);
                // Seven letters put the lead byte at offset 7, the last of the first eight bytes,
                // with the rest of the sequence in the next eight.
                expectSameAsReference("abcdefg" + three + "z");
            }
        }
    }
}

// Pieces that border each other in every order: ASCII runs long and short, ideographs, mapped
// and unmapped characters of every length, stray and cut sequences.
const std::vector<std::string> kBorderingPieces = {"a",
                                                   "0123456789abcdef",
                                                   "\xE4\xB8\xAD",
                                                   "\xE9\xBE\xA5",
                                                   "\xE4\xB8\x80",
                                                   "\xE3\x80\x81",
                                                   "\xEF\xBC\x81",
                                                   "\xEE\x93\x86",
                                                   "\xEE\xA6\x8B",
                                                   "\xE2\x82\xAC",
                                                   "\xC3\xA9",
                                                   "\xCB\x8A",
                                                   "\xD1\x91",
                                                   "\xC2\xA0",
                                                   "\xF0\x9F\x98\x80",
                                                   "\x80",
                                                   "\xBF",
                                                   "\xE4",
                                                   "\xE4\xB8",
                                                   "\xC3",
                                                   "\xED\xA0\x80",
                                                   "\xE0\x81\x81",
                                                   "\xF8\x88\x80\x80\x80",
                                                   "\xFF",
                                                   std::string("\0", 1),
                                                   "\n"};

// Up to 23 of those pieces, or on every fourth round as many random bytes.
std::string borderingText(std::mt19937 &rng, int round) {
    // The generator comes in by reference and moves on with each draw, so a round's text depends
    // on the rounds before it and cannot be rebuilt from its number alone.
    std::string in;
    const int count = static_cast<int>(rng() % 24);
    for (int k = 0; k < count; ++k) {
        if (round % 4 == 3)
            in.push_back(static_cast<char>(rng()));
        else
            in += kBorderingPieces[rng() % kBorderingPieces.size()];
    }
    return in;
}

TEST(GbkDifferential, RandomAndAdversarialUtf8) {
    std::mt19937 rng(1101);
    for (int round = 0; round < 20000; ++round) expectSameAsReference(borderingText(rng, round));
}

TEST(GbkDifferential, LongMixedText) {
    std::mt19937 rng(936);
    std::string in;
    while (in.size() < 300000) {
        // About six in ten draws are ideographs from 0x4E00 to 0x9FFE, running past the table's
        // end at 0x9FA5; two are runs of 1 to 20 equal letters; two are code points from 0x80 to
        // 0xFFFF, surrogates included.
        const uint32_t kind = rng() % 10;
        if (kind < 6) {
            in += utf8(0x4E00 + rng() % (0x9FFF - 0x4E00));
        } else if (kind < 8) {
            in.append(1 + rng() % 20, static_cast<char>('a' + rng() % 26));
        } else {
            in += utf8(0x80 + rng() % 0xFF80);
        }
    }
    const std::string expected = referenceConvert(in);
    EXPECT_TRUE(utf82gbkString(in) == expected);
    int n = 0;
    EXPECT_TRUE(convertExact(in, &n) == expected);
    std::string appended;
    appendUtf8AsGbk(appended, in.data(), in.size());
    EXPECT_TRUE(appended == expected);
}

}  // namespace

// The GBK length of a text cut anywhere into pieces, even pieces of no byte or of one byte inside
// a character, is what the converter writes for the whole text.
TEST(GbkLength, CountsWhatTheConverterWritesWhereverTheTextIsCut) {
    std::mt19937 rng(1102);
    for (int round = 0; round < 20000; ++round) {
        const std::string in = borderingText(rng, round);
        std::string expected;
        appendUtf8AsGbk(expected, in.data(), in.size());
        GbkLength length;
        for (size_t at = 0; at < in.size();) {
            // About a quarter of the draws force an empty piece and the others take 0 to 4 bytes,
            // clipped to what is left. An empty piece does not advance the position, so the loop
            // simply draws again.
            const size_t piece = std::min<size_t>(rng() % 4 == 0 ? 0 : rng() % 5, in.size() - at);
            length.add(in.data() + at, piece);
            // The running value may lag while a character is incomplete but must not exceed the
            // final length: with E4, B8 and AD added singly it has to stay at 2 or below.
            EXPECT_LE(length.value(), expected.size());
            at += piece;
        }
        // finish closes the text, which settles bytes still waiting for a partner.
        ASSERT_EQ(length.finish(), expected.size()) << round;
    }
}
