// Styled lines of the network printer markups: tag order inside out (alignment, size, bold) and
// each dialect's line end.
#include "template/markup.h"
#include "support.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using testsupport::style;

std::string sp(int n) { return std::string(static_cast<size_t>(n), ' '); }

// Chooses which of the three line functions render calls, so that one table type serves them all.
enum class Dialect { YLY, D365, FeiE };

// The members are filled by position. lineChars has to be given for YLY cases too, though render
// does not pass it on there.
struct LineCase {
    const char *name;
    Dialect dialect;
    int lineChars;
    std::string text;
    ElementStyle style;
    std::string expected;
};
// Makes a failed case print its name instead of the bytes of the struct.
std::ostream &operator<<(std::ostream &os, const LineCase &c) { return os << c.name; }

// The YLY function takes no line width, since its right alignment is a tag and not padding; the
// other two are given the width in characters.
std::string render(const LineCase &c) {
    // There is no default label, so a compiler that checks enum switches can report a new Dialect
    // without a case.
    switch (c.dialect) {
        case Dialect::YLY:
            return templateYLYTextWithText(c.text, c.style);
        case Dialect::D365:
            return template365TextWithText(c.text, c.lineChars, c.style);
        case Dialect::FeiE:
            return templateFeiETextWithText(c.text, c.lineChars, c.style);
    }
    // Reached only by a value outside the enumerators; without it control could run off the end of
    // a function that returns a string.
    return "";
}

class MarkupLine : public ::testing::TestWithParam<LineCase> {};

// The parameter is fetched twice, which is harmless: GetParam returns the same object for the
// whole test.
TEST_P(MarkupLine, WrapsTheTextInsideOut) { EXPECT_EQ(render(GetParam()), GetParam().expected); }

std::string caseName(const ::testing::TestParamInfo<LineCase> &info) { return info.param.name; }

// An 11-column text: 5 ASCII characters and 3 CJK characters.
const std::string kEleven = "Tea: \xE7\xBB\xBF\xE8\x8C\xB6\xE5\xBA\x97";
// Four CJK characters, 8 columns.
const std::string kFourCjk = "\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87";

// Alignment is the innermost tag, then size, then bold. A centred or right-aligned line has no
// "\n" after it, while a left one does, even when its text is empty. Style words are compared with
// case, so "Center" and "Bold" act as if nothing were set. The text goes out as it is, tags and
// line breaks included.
INSTANTIATE_TEST_SUITE_P(
    YLY, MarkupLine,
    ::testing::Values(LineCase{"CentreLargeBoldHasNoLineEnd", Dialect::YLY, 48, "Total",
                               style("large", "center", "bold"), "<FB><FS><center>Total</center></FS></FB>"},
                      LineCase{"LargeHLeft", Dialect::YLY, 48, "Total", style("large-h", "", ""), "<FH2>Total</FH2>\n"},
                      LineCase{"LargeWRightBold", Dialect::YLY, 48, "x", style("large-w", "right", "bold"),
                               "<FB><FW><right>x</right></FW></FB>"},
                      LineCase{"EmptyTextLeft", Dialect::YLY, 48, "", ElementStyle(), "\n"},
                      LineCase{"LeftWordIsLeft", Dialect::YLY, 48, "x", style("", "left", ""), "x\n"},
                      LineCase{"CapitalCenterIsLeft", Dialect::YLY, 48, "x", style("", "Center", "Bold"), "x\n"},
                      LineCase{"MarkupInTheTextPassesThrough", Dialect::YLY, 48, "a<BR>b<c\nd", ElementStyle(),
                               "a<BR>b<c\nd\n"},
                      LineCase{"CjkBytesUnchanged", Dialect::YLY, 48, kFourCjk, style("", "center", ""),
                               "<center>" + kFourCjk + "</center>"}),
    caseName);

// Right alignment is made of spaces, counted in columns: 5 ASCII characters and 3 CJK characters
// take 5 + 3 x 2 = 11, so a line of 32 gets 21. The count ignores the font size, so "ab" in large
// type still gets 32 - 2 = 30. A text as wide as the line or wider gets no spaces and is not cut.
// Bold has no tag in this dialect.
INSTANTIATE_TEST_SUITE_P(
    D365, MarkupLine,
    ::testing::Values(
        LineCase{"RightLargeWPadsInsideTheSizeTag", Dialect::D365, 32, kEleven, style("large-w", "right", ""),
                 "<W>" + sp(21) + kEleven + "</W><BR>"},
        LineCase{"RightPadsCjkAsTwoColumns", Dialect::D365, 48, kFourCjk, style("", "right", ""),
                 sp(40) + kFourCjk + "<BR>"},
        LineCase{"RightExactlyTheLineGetsNoSpaces", Dialect::D365, 48, std::string(48, 'x'), style("", "right", ""),
                 std::string(48, 'x') + "<BR>"},
        LineCase{"RightWiderThanTheLineGetsNoSpaces", Dialect::D365, 48, std::string(50, 'x'), style("", "right", ""),
                 std::string(50, 'x') + "<BR>"},
        LineCase{"RightLargeCountsAtNormalSize", Dialect::D365, 32, "ab", style("large", "right", ""),
                 "<B>" + sp(30) + "ab</B><BR>"},
        LineCase{"CentreLarge", Dialect::D365, 32, "ab", style("large", "center", ""), "<B><C>ab</C></B><BR>"},
        LineCase{"LargeH", Dialect::D365, 32, "ab", style("large-h", "", ""), "<L>ab</L><BR>"},
        LineCase{"BoldIsLikeNormal", Dialect::D365, 32, "ab", style("", "center", "bold"), "<C>ab</C><BR>"},
        LineCase{"EmptyText", Dialect::D365, 32, "", ElementStyle(), "<BR>"}),
    caseName);

// Here right alignment is a tag, so the same text gives the same output at 48 and at 32
// characters. The line end follows whatever the alignment, unlike in YLY.
INSTANTIATE_TEST_SUITE_P(FeiE, MarkupLine,
                         ::testing::Values(LineCase{"RightBold", Dialect::FeiE, 48, "Total", style("", "right", "bold"),
                                                    "<BOLD><RIGHT>Total</RIGHT></BOLD><BR>"},
                                           LineCase{"RightBoldSameAt32", Dialect::FeiE, 32, "Total",
                                                    style("", "right", "bold"),
                                                    "<BOLD><RIGHT>Total</RIGHT></BOLD><BR>"},
                                           LineCase{"CentreLargeW", Dialect::FeiE, 48, "x",
                                                    style("large-w", "center", ""), "<W><C>x</C></W><BR>"},
                                           LineCase{"LargeHBold", Dialect::FeiE, 48, "x", style("large-h", "", "bold"),
                                                    "<BOLD><L>x</L></BOLD><BR>"},
                                           LineCase{"EmptyText", Dialect::FeiE, 48, "", ElementStyle(), "<BR>"}),
                         caseName);

// Two orders of precedence are fixed here: the font size "large" beats both flags, and of the
// flags the height beats the width.
TEST(MarkupLine, LargeWinsOverTheFlags) {
    ElementStyle s = style("large", "", "");
    s.largeH = s.largeW = true;
    EXPECT_EQ(templateYLYTextWithText("x", s), "<FS>x</FS>\n");
    EXPECT_EQ(template365TextWithText("x", 32, s), "<B>x</B><BR>");
    EXPECT_EQ(templateFeiETextWithText("x", 32, s), "<B>x</B><BR>");
    // With the size word gone the two flags decide, and both are still set: the result is the tall
    // tag, not the wide one and not the large one.
    s.fontSize = "";
    EXPECT_EQ(templateYLYTextWithText("x", s), "<FH2>x</FH2>\n");
}

TEST(MarkupLine, MalformedUtf8IsMeasuredToItsEnd) {
    // A stray continuation byte, then a lead byte that the text ends inside: two characters of two
    // columns each.
    const std::string text = "\x80\xE4";
    // Two characters of two columns leave 10 - 4 = 6 spaces. The broken bytes are passed on
    // unchanged after the padding.
    EXPECT_EQ(template365TextWithText(text, 10, style("", "right", "")), sp(6) + text + "<BR>");
}

}  // namespace
