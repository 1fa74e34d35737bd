/*
 * Compares the bytes made by the EscPos command builders and by getEscPosBarCode with sequences
 * written out by hand. The command builders are driven from a table: each case goes through run,
 * which calls the builder, takes over its array and returns the bytes as a vector. The barcode
 * tests compare the returned string directly, an empty one meaning that the text was refused. For
 * long digit runs they check the total size, the length byte and each packed pair instead. The
 * tests share nothing but constants and helpers, so they can run in any order.
 */
#include "escpos/escpos.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The builder returns an array made with new[] and sets its length through the reference. The
// unique_ptr frees the array once the bytes are copied, so the caller has nothing to release.
Bytes run(const std::function<uint8_t *(int &)> &builder, int *lenOut = nullptr) {
    int len = -1;
    std::unique_ptr<uint8_t[]> p(builder(len));
    if (lenOut) *lenOut = len;
    return Bytes(p.get(), p.get() + len);
}

// The name also becomes part of the googletest test name, so it has to be unique in the table and
// made of letters, digits or underscores. Lambdas fix the argument of builders that take one, so
// that all cases have the same signature.
struct BuilderCase {
    const char *name;
    std::function<uint8_t *(int &)> builder;
    Bytes expected;
};

// Without this, a failure message would show the struct as raw bytes.
void PrintTo(const BuilderCase &c, std::ostream *os) { *os << c.name; }

class Builders : public ::testing::TestWithParam<BuilderCase> {};

TEST_P(Builders, BytesAndLengthMatchTheCommand) {
    const BuilderCase &c = GetParam();
    int len = -1;
    Bytes got = run(c.builder, &len);
    EXPECT_EQ(len, static_cast<int>(c.expected.size()));
    EXPECT_EQ(got, c.expected);
}

using E = EscPos;
// Arguments too large for a byte keep their low eight bits: 257 becomes 0x01, -1 becomes 0xFF and
// 300 becomes 0x2C (300 - 256 = 44). fontSize puts its value in both halves of the byte, so 4
// gives 0x44, and values outside 0 to 7 give 0x00.
INSTANTIATE_TEST_SUITE_P(
    EscPos, Builders,
    ::testing::Values(
        BuilderCase{"initPrinter", E::initPrinter, {0x1B, 0x40}},
        BuilderCase{"printLineFeed", E::printLineFeed, {0x0A}},
        BuilderCase{"alignLeft", [](int &l) { return E::align(0, l); }, {0x1B, 0x61, 0x00}},
        BuilderCase{"alignRight", [](int &l) { return E::align(2, l); }, {0x1B, 0x61, 0x02}},
        BuilderCase{"align257", [](int &l) { return E::align(257, l); }, {0x1B, 0x61, 0x01}},
        BuilderCase{"alignMinus1", [](int &l) { return E::align(-1, l); }, {0x1B, 0x61, 0xFF}},
        BuilderCase{"feed3", [](int &l) { return E::printAndFeedLines(3, l); }, {0x1B, 0x64, 0x03}},
        BuilderCase{"feed300", [](int &l) { return E::printAndFeedLines(300, l); }, {0x1B, 0x64, 0x2C}},
        BuilderCase{"drawerKick", E::drawerKick, {0x1B, 0x70, 0x00, 0x3C, 0x78}},
        BuilderCase{"fontSize0", [](int &l) { return E::fontSize(0, l); }, {0x1D, 0x21, 0x00}},
        BuilderCase{"fontSize1", [](int &l) { return E::fontSize(1, l); }, {0x1D, 0x21, 0x11}},
        BuilderCase{"fontSize4", [](int &l) { return E::fontSize(4, l); }, {0x1D, 0x21, 0x44}},
        BuilderCase{"fontSize7", [](int &l) { return E::fontSize(7, l); }, {0x1D, 0x21, 0x77}},
        BuilderCase{"fontSize8", [](int &l) { return E::fontSize(8, l); }, {0x1D, 0x21, 0x00}},
        BuilderCase{"fontSizeMinus1", [](int &l) { return E::fontSize(-1, l); }, {0x1D, 0x21, 0x00}},
        BuilderCase{"boldOn", [](int &l) { return E::bold(true, l); }, {0x1B, 0x45, 0x0F}},
        BuilderCase{"boldOff", [](int &l) { return E::bold(false, l); }, {0x1B, 0x45, 0x00}},
        BuilderCase{"fontLargeH", E::fontLargeH, {0x1B, 0x21, 0x10, 0x1D, 0x21, 0x01}},
        BuilderCase{"fontLargeW", E::fontLargeW, {0x1B, 0x21, 0x20, 0x1D, 0x21, 0x10}},
        BuilderCase{"fontUnderline", E::fontUnderline, {0x1B, 0x21, 0x80}},
        BuilderCase{"cancel", E::cancelFontLargeHWOrUnderline, {0x1B, 0x21, 0x00}},
        BuilderCase{"cutPartial", E::feedPaperCutPartial, {0x1D, 0x56, 0x42, 0x00}}),
    [](const auto &info) { return std::string(info.param.name); });

// The 16-byte command head before n, then n itself comes from each case.
const std::string kHead("\x1B\x61\x01\x1D\x48\x32\x1D\x68\x40\x1D\x77\x02\x1D\x6B\x49", 15);

// Gives 3074185296 over and over. The five pairs of a round (30, 74, 18, 52, 96) differ, so a
// swapped or shifted pair shows.
std::string digits(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('0' + (i * 7 + 3) % 10));
    return s;
}

TEST(GetEscPosBarCode, DocumentedSixteenDigitExample) {
    // In code set C each byte holds two digits as a number: "12" is 0x0C and "90" is 0x5A. The
    // length byte is 10, for "{C" and 8 pairs, and the whole is 15 + 1 + 10 = 26 bytes.
    const std::string expected("\x1B\x61\x01\x1D\x48\x32\x1D\x68\x40\x1D\x77\x02\x1D\x6B\x49\x0A\x7B\x43"
                               "\x0C\x22\x38\x4E\x5A\x0C\x22\x38",
                               26);
    EXPECT_EQ(EscPos::getEscPosBarCode("1234567890123456"), expected);
}

TEST(GetEscPosBarCode, ShortTextsGoInCodeSetBUnchanged) {
    // The length byte counts the "{B" as well: 2 + 3 = 5. At 14 characters it is 16, and digits
    // alone still stay in code set B at that length.
    EXPECT_EQ(EscPos::getEscPosBarCode("ABC"), kHead + "\x05{BABC");
    EXPECT_EQ(EscPos::getEscPosBarCode(""), kHead + "\x02{B");
    EXPECT_EQ(EscPos::getEscPosBarCode("12345678901234"), kHead + "\x10{B12345678901234");
    EXPECT_EQ(EscPos::getEscPosBarCode("ABCDEFGHIJKLM1"), kHead + "\x10{BABCDEFGHIJKLM1");
    // Bytes are taken as they are, zero included.
    EXPECT_EQ(EscPos::getEscPosBarCode(std::string("a\0b", 3)), kHead + "\x05{B" + std::string("a\0b", 3));
}

TEST(GetEscPosBarCode, FifteenDigitsEndInCodeSetB) {
    std::string got = EscPos::getEscPosBarCode("123456789012345");
    // Seven pairs go in code set C and the odd digit follows after a switch to B: 2 + 7 + 3 = 12
    // for the length byte, and 16 + 12 = 28 in all.
    std::string expected = kHead + "\x0C{C" + std::string("\x0C\x22\x38\x4E\x5A\x0C\x22", 7) + "{B5";
    EXPECT_EQ(got.size(), 28u);
    EXPECT_EQ(got, expected);
}

TEST(GetEscPosBarCode, LongTextsThatAreNotAllDigitsAreRefused) {
    // These texts are all longer than 14 bytes, where digits alone are accepted; one letter at the
    // end is enough for a refusal.
    EXPECT_EQ(EscPos::getEscPosBarCode("12345678901234A"), "");
    EXPECT_EQ(EscPos::getEscPosBarCode("ABCDEFGHIJKLMNO"), "");
    EXPECT_EQ(EscPos::getEscPosBarCode("1234567890 12345"), "");
    // Non-ASCII digits are no digits.
    EXPECT_EQ(EscPos::getEscPosBarCode("12345678901234\xEF\xBC\x91"), "");
}

TEST(GetEscPosBarCode, DigitRunsUpToTheCommandAreaFit) {
    struct Case {
        // The length byte may reach 84. 164 digits need 2 + 82 = 84, and 159 need 2 + 79 + 3 = 84,
        // the 3 being "{B" and the last digit. 161 and 166 digits both come to 85 and are refused.
        size_t count;
        size_t size;  // 0: refused
    } cases[] = {{164, 16 + 84}, {165, 0}, {166, 0}, {159, 16 + 84}, {161, 0}, {1000, 0}};
    for (const Case &c : cases) {
        std::string text = digits(c.count);
        std::string got = EscPos::getEscPosBarCode(text);
        ASSERT_EQ(got.size(), c.size) << c.count;
        if (!c.size) continue;
        // Index 15 is the length byte, right after the 15 bytes of kHead; it counts what follows
        // it.
        EXPECT_EQ(static_cast<uint8_t>(got[15]), c.size - 16) << c.count;
        // The pairs start at 18, after the head, the length byte and "{C". The first pair, '3' and
        // '0', must be 30 there. The condition leaves out the last digit of an odd count, which is
        // not packed.
        for (size_t i = 0; i + 1 < c.count; i += 2)
            ASSERT_EQ(static_cast<uint8_t>(got[18 + i / 2]), (text[i] - '0') * 10 + (text[i + 1] - '0'));
    }
}

}  // namespace
