/*
 * Checks byte for byte the printer commands and GBK text produced for a styled line and for a
 * separator. The expected strings are put together from named command pieces in the order the
 * generator must emit them: alignment, size, bold, text, line feed. The cases also pin down what
 * happens with empty or unknown style words and with widths of zero or less.
 */
#include "template/lines.h"
#include "support.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>

namespace {

using testsupport::style;

// Building from the iterators keeps zero bytes, which many of the commands end in.
std::string bytes(std::initializer_list<unsigned char> list) { return std::string(list.begin(), list.end()); }

// ESC a n, GS ! v, ESC ! 10 + GS ! 01 (double height), ESC ! 20 + GS ! 10 (double width), ESC E n.
const std::string kLeft = bytes({0x1B, 0x61, 0x00}), kCenter = bytes({0x1B, 0x61, 0x01}),
                  kRight = bytes({0x1B, 0x61, 0x02});
const std::string kNormal = bytes({0x1D, 0x21, 0x00}), kLarge = bytes({0x1D, 0x21, 0x11});
const std::string kLargeH = bytes({0x1B, 0x21, 0x10, 0x1D, 0x21, 0x01});
const std::string kLargeW = bytes({0x1B, 0x21, 0x20, 0x1D, 0x21, 0x10});
const std::string kBoldOn = bytes({0x1B, 0x45, 0x0F}), kBoldOff = bytes({0x1B, 0x45, 0x00});

struct LineCase {
    const char *name;
    std::string text;
    ElementStyle style;
    std::string expected;
};
std::ostream &operator<<(std::ostream &os, const LineCase &c) { return os << c.name; }

// Large replaces the normal-size command, while the one-direction sizes follow it, so those lines
// carry both.
class StyledLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(StyledLine, EmitsStyleCommandsTextAndLineFeed) {
    EXPECT_EQ(templateTextWithText(GetParam().text, GetParam().style), GetParam().expected);
}

// Style words match exactly: "Center", " large" and "LARGE" count as unknown and fall back to
// left, normal size and bold off. No name generator is given, so GoogleTest numbers the cases and
// their names may hold spaces.
INSTANTIATE_TEST_SUITE_P(
    Styles, StyledLine,
    ::testing::Values(
        LineCase{"centre large bold", "Total", style("large", "center", "bold"),
                 bytes({0x1B, 0x61, 0x01, 0x1D, 0x21, 0x11, 0x1B, 0x45, 0x0F, 0x54, 0x6F, 0x74, 0x61, 0x6C, 0x0A})},
        LineCase{"every field empty", "A", ElementStyle(),
                 bytes({0x1B, 0x61, 0x00, 0x1D, 0x21, 0x00, 0x1B, 0x45, 0x00, 0x41, 0x0A})},
        LineCase{"right double height", "x", style("large-h", "right", ""),
                 kRight + kNormal + kLargeH + kBoldOff + "x\n"},
        LineCase{"double width", "x", style("large-w", "", ""), kLeft + kNormal + kLargeW + kBoldOff + "x\n"},
        LineCase{"left", "x", style("", "left", ""), kLeft + kNormal + kBoldOff + "x\n"},
        LineCase{"capital Center", "x", style("", "Center", "Bold"), kLeft + kNormal + kBoldOff + "x\n"},
        LineCase{"padded values", "x", style(" large", "right ", "bold "), kLeft + kNormal + kBoldOff + "x\n"},
        LineCase{"capital LARGE", "x", style("LARGE", "", "bold"), kLeft + kNormal + kBoldOn + "x\n"},
        // 中文 in GBK is D6 D0 CE C4.
        LineCase{"CJK text", "\xE4\xB8\xAD\xE6\x96\x87", style("", "center", ""),
                 kCenter + kNormal + kBoldOff + bytes({0xD6, 0xD0, 0xCE, 0xC4}) + "\n"},
        LineCase{"empty text", "", style("large", "", ""), kLeft + kLarge + kBoldOff + "\n"}));

// With both flags set, only the double-height bytes appear, the same as for that flag alone.
TEST(StyledLine, HeightWinsWhenBothFlagsAreSet) {
    ElementStyle both;
    both.largeH = both.largeW = true;
    EXPECT_EQ(templateTextWithText("x", both), kLeft + kNormal + kLargeH + kBoldOff + "x\n");
}

TEST(Separator, ResetsSizeAndDrawsDashes) {
    const std::string head = bytes({0x1B, 0x61, 0x00, 0x1D, 0x21, 0x00, 0x1B, 0x21, 0x00});
    const std::string line32 = templateSeparator(32);
    // Nine command bytes, 32 dashes and the line feed make 42; a width of 48 gives 58.
    EXPECT_EQ(line32.size(), 42u);
    EXPECT_EQ(line32, head + std::string(32, '\x2D') + "\x0A");
    EXPECT_EQ(templateSeparator(48).size(), 58u);
    EXPECT_EQ(templateSeparator(48), head + std::string(48, '-') + "\n");
    EXPECT_EQ(templateSeparator(0), head + "\n");
    // A negative width must count as zero: turned into an unsigned string length it would become
    // enormous.
    EXPECT_EQ(templateSeparator(-3), head + "\n");
}

}  // namespace
