/*
 * Checks how many columns GBK and UTF-8 texts take and how they are cut to a column limit. In both
 * cutters a byte below 0x80 that starts a character takes one column, and any other character
 * takes two, however many bytes it has. A cut removes the piece from the caller's text, returns it
 * and reports its columns, and expectCut checks all three. The last test feeds Utf8ColumnCount
 * random slices and holds it to asciiCountFromUtf8.
 */
#include "template/width.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>

namespace {

// GBK 中文 (D6 D0, CE C4); UTF-8 é (C3 A9), 中 (E4 B8 AD), 文 (E6 96 87), U+1F600 (F0 9F 98 80).
const std::string kGbkZhong = "\xD6\xD0", kGbkWen = "\xCE\xC4";
// These characters are two, three, three and four bytes long, yet each takes 2 columns, so a
// mix-up of bytes and columns shows.
const std::string kE = "\xC3\xA9", kZhong = "\xE4\xB8\xAD", kWen = "\xE6\x96\x87", kEmoji = "\xF0\x9F\x98\x80";

// piece and used are the expected result; the text that must remain is not stored, as it follows
// from the length of piece.
struct CutCase {
    std::string text;
    int32_t limit;
    std::string piece;
    int32_t used;
};
std::ostream &operator<<(std::ostream &os, const CutCase &c) {
    return os << ::testing::PrintToString(c.text) << " limit " << c.limit;
}

// Takes the cutter as a function pointer so that the GBK and UTF-8 suites share the same checks.
void expectCut(std::string (*cut)(std::string &, int32_t &, int32_t), const CutCase &c) {
    std::string text = c.text;
    // No case expects -99, so a cutter that forgets to set used fails even where 0 is right.
    int32_t used = -99;
    const std::string piece = cut(text, used, c.limit);
    EXPECT_EQ(piece, c.piece);
    EXPECT_EQ(used, c.used);
    // The remainder must start right after the piece, with no byte lost or repeated.
    EXPECT_EQ(text, c.text.substr(c.piece.size()));
}

class GbkCut : public ::testing::TestWithParam<CutCase> {};
TEST_P(GbkCut, TakesWholeCharactersThatFit) { expectCut(getStringFromGBKWithLimit, GetParam()); }

// With limit 3, "ab" uses 2 columns and the next character would make 4, so it stays behind whole
// and used is 2, not 3. A limit of zero or less takes nothing, and a NUL counts as an ordinary
// character.
INSTANTIATE_TEST_SUITE_P(
    Texts, GbkCut,
    ::testing::Values(CutCase{"ab" + kGbkZhong, 3, "ab", 2}, CutCase{"ab" + kGbkZhong, 4, "ab" + kGbkZhong, 4},
                      CutCase{"ab" + kGbkZhong, 100, "ab" + kGbkZhong, 4},
                      CutCase{kGbkZhong + kGbkWen, 3, kGbkZhong, 2}, CutCase{kGbkZhong + kGbkWen, 1, "", 0},
                      CutCase{"a" + kGbkZhong + "b", 3, "a" + kGbkZhong, 3},
                      // A lone lead byte at the end is a 2-column character of one byte.
                      CutCase{"ab\x81", 4, "ab\x81", 4}, CutCase{"ab\x81", 3, "ab", 2},
                      CutCase{"abc", 0, "", 0}, CutCase{"abc", -5, "", 0}, CutCase{"", 10, "", 0},
                      CutCase{std::string("a\0b", 3), 2, std::string("a\0", 2), 2}));

class Utf8Cut : public ::testing::TestWithParam<CutCase> {};
TEST_P(Utf8Cut, TakesWholeSequencesThatFit) { expectCut(getStringFromUtf8WithLimit, GetParam()); }

// In the mixed text the widths run 1 + 2 + 2, so limit 5 takes three characters while limit 4
// stops after 3 columns. Literals such as "\x80" "a" are split because a hex escape would
// otherwise swallow the letter after it.
INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8Cut,
    ::testing::Values(CutCase{kZhong + kWen, 3, kZhong, 2}, CutCase{kZhong + kWen, 4, kZhong + kWen, 4},
                      CutCase{"a" + kE + kEmoji + "b", 5, "a" + kE + kEmoji, 5},
                      CutCase{"a" + kE + kEmoji + "b", 4, "a" + kE, 3}, CutCase{"abc", 2, "ab", 2},
                      // Stray continuation bytes and FE/FF: one byte, 2 columns each.
                      CutCase{"\x80\xBF" "a", 4, "\x80\xBF", 4}, CutCase{"\xFE\xFF" "a", 5, "\xFE\xFF" "a", 5},
                      CutCase{"\x80" "a", 1, "", 0},
                      // A sequence that the text ends inside is taken with the bytes it has.
                      CutCase{"a\xE4\xB8", 3, "a\xE4\xB8", 3}, CutCase{"a\xE4\xB8", 2, "a", 1},
                      CutCase{"\xF8\x88\x80\x80\x80" "b", 3, "\xF8\x88\x80\x80\x80" "b", 3},
                      CutCase{"\xFC\x84\x80\x80\x80\x80", 2, "\xFC\x84\x80\x80\x80\x80", 2},
                      CutCase{kZhong, 0, "", 0}, CutCase{kZhong, -1, "", 0}, CutCase{"", 5, "", 0}));

struct WidthCase {
    std::string text;
    int32_t columns;
};
std::ostream &operator<<(std::ostream &os, const WidthCase &c) { return os << ::testing::PrintToString(c.text); }

class Utf8Width : public ::testing::TestWithParam<WidthCase> {};
TEST_P(Utf8Width, CountsEveryMultiByteSequenceAsTwo) {
    EXPECT_EQ(asciiCountFromUtf8(GetParam().text), GetParam().columns);
}

// "Tea " is 4 columns and the two characters after it add 2 each, giving 8. A sequence cut short
// by the end of the text still counts 2.
INSTANTIATE_TEST_SUITE_P(Texts, Utf8Width,
                         ::testing::Values(WidthCase{"", 0}, WidthCase{"abc", 3}, WidthCase{kE, 2},
                                           WidthCase{kZhong, 2}, WidthCase{kEmoji, 2},
                                           WidthCase{"Tea " + kZhong + kWen, 8}, WidthCase{"a\x80" "b", 4},
                                           WidthCase{"\xFE\xFF", 4}, WidthCase{"ab\xE4\xB8", 4},
                                           WidthCase{"\xFC", 2}, WidthCase{std::string("\0\0", 2), 2}));

TEST(GbkWidth, IsTheByteLength) {
    EXPECT_EQ(asciiCountFromGBK(""), 0);
    EXPECT_EQ(asciiCountFromGBK("ab" + kGbkZhong), 4);
    // Cutting takes the lone lead byte as 2 columns; measuring counts its 1 byte.
    EXPECT_EQ(asciiCountFromGBK("ab\x81"), 3);
}

TEST(ByteClasses, GbkLeadIsTheHighBit) {
    // Where char is signed, the bytes from 0x80 up arrive as negative values, so the loop covers
    // them too.
    for (int b = 0; b < 256; ++b) EXPECT_EQ(isGBKZhCN(static_cast<char>(b)), b >= 0x80) << b;
}

TEST(ByteClasses, Utf8LengthFromTheLeadByte) {
    for (int b = 0; b < 256; ++b) {
        // Continuation bytes 80 to BF, and FE and FF, leave length as the caller set it, so a
        // caller must give it a value first.
        int32_t expected = -1;  // untouched
        if (b < 0x80) expected = 1;
        else if (b >= 0xC0 && b <= 0xDF) expected = 2;
        else if (b >= 0xE0 && b <= 0xEF) expected = 3;
        else if (b >= 0xF0 && b <= 0xF7) expected = 4;
        else if (b >= 0xF8 && b <= 0xFB) expected = 5;
        else if (b >= 0xFC && b <= 0xFD) expected = 6;
        // Reset for each byte; otherwise the length of an earlier byte could hide that this one
        // was left untouched.
        int32_t length = -1;
        isUtf8(static_cast<char>(b), length);
        EXPECT_EQ(length, expected) << b;
    }
}

TEST(LongTexts, HundredKilobytesCutInOnePass) {
    std::string text;
    while (text.size() < 100 * 1024) text += "a" + kZhong + "\x80";
    // The cut empties text, so the comparison needs its own copy.
    const std::string original = text;
    const int32_t width = asciiCountFromUtf8(text);
    // Each repeated unit is 1 + 3 + 1 bytes and 1 + 2 + 2 columns, so here the width equals the
    // byte count.
    EXPECT_EQ(width, static_cast<int32_t>(original.size() / 5 * 5));
    int32_t used = 0;
    const std::string piece = getStringFromUtf8WithLimit(text, used, INT32_MAX);
    EXPECT_EQ(used, width);
    EXPECT_TRUE(piece == original);
    EXPECT_TRUE(text.empty());

    std::string gbk(100 * 1024, '\xB0');
    // The bytes pair up into 2-column characters, so 16 of them fill 32 columns and the odd 33rd
    // stays unused.
    const std::string head = getStringFromGBKWithLimit(gbk, used, 33);
    EXPECT_EQ(used, 32);
    EXPECT_EQ(head.size(), 32u);
    EXPECT_EQ(gbk.size(), 100u * 1024 - 32);
}

}  // namespace

namespace {

// The columns of a text cut anywhere into pieces, a sequence's bytes split between them too, are
// those of the whole text.
TEST(Utf8ColumnCount, CountsTheWholeTextWhereverItIsCut) {
    std::mt19937 rng(3103);
    // The nine entries must match the rng() % 9 below. Lone lead and stray bytes are mixed in, so
    // malformed text is compared as well.
    const std::string pieces[] = {
        "a", "\xE4\xB8\xAD", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xFC\x80\x80\x80\x80\x80", "\x80", "\xE4", "\xFE", " "};
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        for (int k = static_cast<int>(rng() % 16); k > 0; --k) text += pieces[rng() % 9];
        Utf8ColumnCount count;
        for (size_t at = 0; at < text.size();) {
            // Slices hold 0 to 3 bytes, so the four- and six-byte sequences are split across
            // calls, and an empty slice must change nothing.
            const size_t piece = std::min<size_t>(rng() % 4, text.size() - at);
            count.add(text.data() + at, piece);
            at += piece;
        }
        ASSERT_EQ(count.finish(), static_cast<size_t>(asciiCountFromUtf8(text))) << round;
    }
}

}  // namespace
