/*
 * Checks how a row of columns becomes lines of text in five output forms, by comparing whole
 * output strings byte for byte. Tabulated cases carry JSON for the columns and the data; one
 * shared test body parses both, calls the renderer named in the case and compares the result.
 * Later tests build 100 KB texts with the expected output computed by loops, then use the
 * unbounded renderers as the reference for rowWithin, which must give the same string within a
 * limit and nothing beyond it. The last two cap the address space in a child process, so that the
 * limit cannot affect the other tests.
 */
#include "template/receipt.h"
#include "template/rows.h"
#include "tests/native/support.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using Renderer = std::string (*)(const rapidjson::Value &, const std::string &,
                                 const std::vector<Element> &, int32_t);

// A parse error is recorded as a test failure but does not stop the test: the function returns a
// value, so an ASSERT macro cannot be used here, and the caller goes on with the document as it
// stands.
rapidjson::Document parse(const std::string &json) {
    rapidjson::Document doc;
    // The length is passed so that the parser reads exactly the string's bytes instead of looking
    // for a terminator.
    doc.Parse(json.c_str(), json.size());
    EXPECT_FALSE(doc.HasParseError()) << json;
    return doc;
}

// The parsed document is a temporary that is gone when this statement ends, so the returned
// elements must own their texts and must not point into the JSON.
std::vector<Element> columns(const std::string &json) { return Elements(parse(json)).elements; }

// The count must not be negative: the cast would turn -1 into a huge size and the string
// constructor would throw. Zero gives an empty string.
std::string sp(int n) { return std::string(static_cast<size_t>(n), ' '); }
std::string rep(char c, int n) { return std::string(static_cast<size_t>(n), c); }
// Both ends are included, so letters('A', 'P') is 16 letters, exactly half of a 32-character line,
// and letters('A', 'V') is 22. The upper end must stay below the largest char value, or the loop
// condition could never become false.
std::string letters(char from, char to) {
    std::string s;
    for (char c = from; c <= to; ++c) s += c;
    return s;
}

// Command bytes in front of each ESC/POS piece: GS ! n (size), ESC ! / GS ! (large-h, large-w),
// ESC E n (emphasis).
const std::string kPlain("\x1D\x21\x00\x1B\x45\x00", 6);
// Same as kPlain but for the last byte, which turns emphasis on. The explicit lengths here and
// below are required: the commands contain zero bytes, and a constructor taking just the pointer
// would stop at the first of them.
const std::string kBold("\x1D\x21\x00\x1B\x45\x0F", 6);
// In the size byte 0x11 one hex digit doubles the width and the other the height. Doubled width
// means fewer characters per column: 0.5 of 32 is 16 columns, so the expected piece is "ab" and 6
// spaces, 8 characters.
const std::string kLargeBold("\x1D\x21\x11\x1B\x45\x0F", 6);
const std::string kLarge("\x1D\x21\x11\x1B\x45\x00", 6);
// Twelve bytes, because the size is first reset and then set by two commands. Height alone does
// not change how many characters fit: half of 32 stays 16, so "ab" is followed by 14 spaces.
const std::string kLargeH("\x1D\x21\x00\x1B\x21\x10\x1D\x21\x01\x1B\x45\x00", 12);
const std::string kLargeHBold("\x1D\x21\x00\x1B\x21\x10\x1D\x21\x01\x1B\x45\x0F", 12);
// Doubled width without height. It halves the characters per column just as "large" does in
// ESC/POS, so half of 48 gives a blank piece of 12 characters rather than 24.
const std::string kLargeW("\x1D\x21\x00\x1B\x21\x20\x1D\x21\x10\x1B\x45\x00", 12);
const std::string kLargeWBold("\x1D\x21\x00\x1B\x21\x20\x1D\x21\x10\x1B\x45\x0F", 12);

// GBK codes of the two characters used below.
const std::string kZhongGbk("\xD6\xD0");  // 中
// Two bytes in GBK and two columns on paper. For these characters and for ASCII the byte count of
// an ESC/POS text therefore equals its column count, which the expected strings below rely on.
const std::string kWenGbk("\xCE\xC4");    // 文

// One row to lay out and the exact string it must give. Fields are filled by position in the
// tables, so a new field belongs at the end with a default, as group has.
struct RowCase {
    // Becomes part of the test's name, so it has to be unique within its table and made of
    // letters, digits and underscores.
    const char *name;
    // The five renderers share one signature, which lets a case choose its output form by naming a
    // function.
    Renderer render;
    // A column's width is its fraction of this number, cut down to a whole number: 0.15625 of 32
    // is exactly 5 columns, while 0.03 of 32 is 0.96, hence 0 columns, and such an element prints
    // nothing.
    int32_t lineChars;
    std::string columns;  // the row's element array
    // A JSON object. "{}" serves cases whose texts are fixed rules or whose key is meant to be
    // absent; an absent key gives an empty text, which still fills its column with spaces.
    std::string data;
    // Line ends are included and differ by form: a line feed, "<BR>", or a closing text tag and a
    // line feed. XML escapes come after padding: "a<b&c>" is six columns and gets two spaces in a
    // column of eight, although its escaped form is longer.
    std::string expected;
    // Names the member object that texts are read from. With "shop", the key "name" gives "Tea"
    // from the inner object and not "top" from the outer one; empty means the data object itself.
    std::string group = "";
};
// Lets the test framework show a failing case by its name; without it the parameter would be
// printed as raw bytes.
std::ostream &operator<<(std::ostream &os, const RowCase &c) { return os << c.name; }

// Holds no state of its own; it exists so that several tables can be run through the same test
// body, each under its own prefix such as Layout or Styling.
class Rows : public ::testing::TestWithParam<RowCase> {};

TEST_P(Rows, LaysOutTheRow) {
    const RowCase &c = GetParam();
    // Kept in a named variable so that the document outlives the render call, which takes it by
    // reference.
    const rapidjson::Document data = parse(c.data);
    EXPECT_EQ(c.render(data, c.group, columns(c.columns), c.lineChars), c.expected);
}

std::string caseName(const ::testing::TestParamInfo<RowCase> &info) { return info.param.name; }

// Writes the same width once as a fraction and once as a percentage: both are 16 of 32 columns.
// "abcd" is then padded with 12 spaces behind it, and the right-aligned "abcde" with 11 in front.
const std::string kHalfLeftHalfRight =
    R"([{"key":"a","style":{"width":"0.5"}},{"key":"b","style":{"width":"50%","textAlign":"right"}}])";
// 8 and 24 columns on a 32-character line.
const std::string kQuarterThreeQuarters =
    R"([{"key":"a","style":{"width":"0.25"}},{"key":"b","style":{"width":"0.75"}}])";
// Ten letters against an 8-column first column: "ABCDEFGH" shares the first line with "X" and its
// 23 spaces, and "IJ" with 6 spaces makes a second line, which ends there because the second
// column has no more text.
const std::string kTenAndX = R"({"a":"ABCDEFGHIJ","b":"X"})";

// Widths are cut down but indents are rounded: with 0.3 and 0.7 of 32, the columns are 9 and 22
// wide, yet a line opened by the second column starts with 10 spaces, 9.6 rounded. A later
// column's continuation is appended to what the line already holds, so "CC" directly follows the
// 16 A's where the middle column has run out. Centring halves the spare space and drops an odd
// remainder: 13 spare columns give 6 and 6. Five wide characters in 5 columns print as two and a
// space, then three together, one column over.
INSTANTIATE_TEST_SUITE_P(
    Layout, Rows,
    ::testing::Values(
        RowCase{"TwoColumnsOnOneLine", templateYLYMultiText, 32, kHalfLeftHalfRight,
                R"({"a":"abcd","b":"abcde"})", "abcd" + sp(12) + sp(11) + "abcde\n"},
        RowCase{"TwoColumnsOnOneLineEscPos", templateMultiText, 32, kHalfLeftHalfRight,
                R"({"a":"abcd","b":"abcde"})",
                kPlain + "abcd" + sp(12) + kPlain + sp(11) + "abcde\n"},
        RowCase{"FirstColumnWraps", templateYLYMultiText, 32, kQuarterThreeQuarters, kTenAndX,
                "ABCDEFGH" "X" + sp(23) + "\n" "IJ" + sp(6) + "\n"},
        RowCase{"FirstColumnWrapsEscPos", templateMultiText, 32, kQuarterThreeQuarters, kTenAndX,
                kPlain + "ABCDEFGH" + kPlain + "X" + sp(23) + "\n" + kPlain + "IJ" + sp(6) + "\n"},
        RowCase{"CreatedLineStartsAtRoundedIndent", templateYLYMultiText, 32,
                R"([{"rule":"abc","style":{"width":"0.3"}},{"key":"z","style":{"width":"0.7"}}])",
                R"({"z":"ABCDEFGHIJKLMNOPQRSTUVWXYZ"})",
                "abc" + sp(6) + letters('A', 'V') + "\n" + sp(10) + "WXYZ" + sp(18) + "\n"},
        RowCase{"LaterPieceFollowsWhatTheLineHolds", templateYLYMultiText, 32,
                R"([{"key":"a","style":{"width":"0.5"}},{"key":"b","style":{"width":"0.25"}},)"
                R"({"key":"c","style":{"width":"0.25"}}])",
                R"({"a":")" + rep('A', 40) + R"(","b":"B","c":")" + rep('C', 10) + R"("})",
                rep('A', 16) + "B" + sp(7) + rep('C', 8) + "\n" + rep('A', 16) + "CC" + sp(6) + "\n" +
                    rep('A', 8) + sp(8) + "\n"},
        RowCase{"CentredOddRemainderIsOneShort", templateYLYMultiText, 32,
                R"([{"rule":"abc","style":{"width":"0.5","textAlign":"center"}}])", "{}",
                sp(6) + "abc" + sp(6) + "\n"},
        RowCase{"CentredEmptyTextOddWidth", templateYLYMultiText, 32,
                R"([{"key":"none","style":{"width":"0.46875","textAlign":"center"}}])", "{}",
                sp(14) + "\n"},
        RowCase{"EmptyTextIsBlankPiece", templateYLYMultiText, 32,
                R"([{"key":"none","style":{"width":"0.5"}}])", "{}", sp(16) + "\n"},
        RowCase{"EmptyTextBoldKeepsItsTags", templateYLYMultiText, 32,
                R"([{"key":"none","style":{"width":"0.5","fontWeight":"bold"}}])", "{}",
                "<FB>" + sp(16) + "</FB>\n"},
        RowCase{"WideCharactersNeverSplit", templateYLYMultiText, 32,
                R"([{"key":"a","style":{"width":"0.15625"}}])", R"({"a":"中文中文中"})",
                "中文 \n中文中\n"},
        RowCase{"WideCharactersNeverSplitEscPos", templateMultiText, 32,
                R"([{"key":"a","style":{"width":"0.15625"}}])", R"({"a":"中文中文中"})",
                kPlain + kZhongGbk + kWenGbk + " \n" + kPlain + kZhongGbk + kWenGbk + kZhongGbk + "\n"},
        RowCase{"OverflowingLastPiecePushesTheLine", templateYLYMultiText, 32,
                R"([{"key":"a","style":{"width":"0.15625"}},{"key":"b","style":{"width":"0.125"}}])",
                R"({"a":"中文中文中","b":"abcdef"})", "中文 abcd\n中文中ef  \n"},
        RowCase{"WideCharacterInOneColumn", templateYLYMultiText, 32,
                R"([{"key":"a","style":{"width":"0.03125"}}])", R"({"a":"中"})", " \n中\n"},
        RowCase{"WideCharacterInOneColumnEscPos", templateMultiText, 32,
                R"([{"key":"a","style":{"width":"0.03125"}}])", R"({"a":"中"})",
                kPlain + " \n" + kPlain + kZhongGbk + "\n"},
        RowCase{"RightAlignedWideText", templateYLYMultiText, 20,
                R"([{"key":"a","style":{"width":"0.5","textAlign":"right"}}])", R"({"a":"中文"})",
                sp(6) + "中文\n"},
        RowCase{"ZeroWidthColumnIsSkipped", templateYLYMultiText, 32,
                R"([{"rule":"ab","style":{"width":"0.5"}},{"rule":"zz","style":{"width":"0"}},)"
                R"({"rule":"cd","style":{"width":"0.5"}}])",
                "{}", "ab" + sp(14) + "cd" + sp(14) + "\n"},
        RowCase{"AllZeroWidthsGiveNothing", templateMultiText, 32,
                R"([{"rule":"ab","style":{"width":"0"}},{"rule":"cd","style":{"width":"0%"}}])", "{}", ""},
        RowCase{"TooSmallWidthTruncatesToZero", templateYLYMultiText, 32,
                R"([{"rule":"ab","style":{"width":"0.03"}}])", "{}", ""},
        RowCase{"LineFeedAndTabAreOneColumn", templateYLYMultiText, 32,
                R"([{"key":"a","style":{"width":"0.25"}}])", R"({"a":"a\nb\tc"})", "a\nb\tc" + sp(3) + "\n"},
        RowCase{"LineFeedDoesNotBreakTheLine", templateYLYMultiText, 32,
                R"([{"key":"a","style":{"width":"0.0625"}}])", R"({"a":"a\nb"})", "a\n\nb \n"},
        RowCase{"ElementWithoutWidthTakesTheLine", templateYLYMultiText, 32, R"([{"rule":"abc"}])",
                "{}", "abc" + sp(29) + "\n"},
        RowCase{"TextFromTheGroup", templateYLYMultiText, 32,
                R"([{"key":"name","style":{"width":"0.25"}},{"rule":"x","style":{"width":"0.25"}}])",
                R"({"name":"top","shop":{"name":"Tea"}})", "Tea" + sp(5) + "x" + sp(7) + "\n", "shop"},
        RowCase{"FailingRuleGivesBlankPiece", templateYLYMultiText, 32,
                R"([{"rule":"{{n}}","style":{"width":"0.5"}},{"key":"b","style":{"width":"0.5"}}])",
                R"({"n":5,"b":"xy"})", sp(16) + "xy" + sp(14) + "\n"},
        RowCase{"NegativeWidthNarrowTextPrintsWhole", templateYLYMultiText, 32,
                R"([{"rule":"abc","style":{"width":"-0.5"}}])", "{}", "abc\n"},
        RowCase{"NegativeWidthWideTextAddsNothing", templateYLYMultiText, 32,
                R"([{"rule":"abcdefghijklmnop","style":{"width":"-0.5"}}])", "{}", ""},
        RowCase{"NegativeIndentIsNoIndent", templateYLYMultiText, 32,
                R"([{"key":"none","style":{"width":"-1e12"}},{"key":"a","style":{"width":"0.5"}}])",
                R"({"a":")" + rep('A', 40) + R"("})",
                rep('A', 16) + "\n" + rep('A', 16) + "\n" + rep('A', 8) + sp(8) + "\n"}),
    caseName);

// Halving: "large" halves everywhere but in the XML model; "large-w" halves only in ESC/POS and YLY.
INSTANTIATE_TEST_SUITE_P(
    Halving, Rows,
    ::testing::Values(
        RowCase{"LargeEscPos", templateMultiText, 48, R"([{"style":{"width":"0.5","fontSize":"large"}}])",
                "{}", kLarge + sp(12) + "\n"},
        RowCase{"LargeYLY", templateYLYMultiText, 48, R"([{"style":{"width":"0.5","fontSize":"large"}}])",
                "{}", "<FS>" + sp(12) + "</FS>\n"},
        RowCase{"Large365", template365MultiText, 48, R"([{"style":{"width":"0.5","fontSize":"large"}}])",
                "{}", "<B>" + sp(12) + "</B><BR>"},
        RowCase{"LargeFeiE", templateFeiEMultiText, 48, R"([{"style":{"width":"0.5","fontSize":"large"}}])",
                "{}", "<B>" + sp(12) + "</B><BR>"},
        RowCase{"LargeXinDaLu", templateXinDaLuMultiText, 48,
                R"([{"style":{"width":"0.5","fontSize":"large"}}])", "{}", "<text>" + sp(24) + "</text>\n"},
        RowCase{"LargeWEscPos", templateMultiText, 48, R"([{"style":{"width":"0.5","fontSize":"large-w"}}])",
                "{}", kLargeW + sp(12) + "\n"},
        RowCase{"LargeWYLY", templateYLYMultiText, 48, R"([{"style":{"width":"0.5","fontSize":"large-w"}}])",
                "{}", "<FW>" + sp(12) + "</FW>\n"},
        RowCase{"LargeW365", template365MultiText, 48, R"([{"style":{"width":"0.5","fontSize":"large-w"}}])",
                "{}", "<W>" + sp(24) + "</W><BR>"},
        RowCase{"LargeWFeiE", templateFeiEMultiText, 48,
                R"([{"style":{"width":"0.5","fontSize":"large-w"}}])", "{}", "<W>" + sp(24) + "</W><BR>"},
        RowCase{"LargeWXinDaLu", templateXinDaLuMultiText, 48,
                R"([{"style":{"width":"0.5","fontSize":"large-w"}}])", "{}", "<text>" + sp(24) + "</text>\n"},
        RowCase{"LargeHNeverHalves", templateYLYMultiText, 48,
                R"([{"style":{"width":"0.5","fontSize":"large-h"}}])", "{}", "<FH2>" + sp(24) + "</FH2>\n"}),
    caseName);

// Styling of every piece, and the line ends of each form.
INSTANTIATE_TEST_SUITE_P(
    Styling, Rows,
    ::testing::Values(
        RowCase{"LargeBoldEscPos", templateMultiText, 32,
                R"([{"rule":"ab","style":{"width":"0.5","fontSize":"large","fontWeight":"bold"}}])", "{}",
                kLargeBold + "ab" + sp(6) + "\n"},
        RowCase{"LargeHEscPos", templateMultiText, 32,
                R"([{"rule":"ab","style":{"width":"0.5","fontSize":"large-h"}}])", "{}",
                kLargeH + "ab" + sp(14) + "\n"},
        RowCase{"LargeHBoldEscPos", templateMultiText, 32,
                R"([{"rule":"ab","style":{"width":"0.5","fontSize":"large-h","fontWeight":"bold"}}])", "{}",
                kLargeHBold + "ab" + sp(14) + "\n"},
        RowCase{"LargeWBoldEscPos", templateMultiText, 32,
                R"([{"rule":"ab","style":{"width":"0.5","fontSize":"large-w","fontWeight":"bold"}}])", "{}",
                kLargeWBold + "ab" + sp(6) + "\n"},
        RowCase{"StylesAreCaseSensitive", templateMultiText, 32,
                R"([{"rule":"ab","style":{"width":"0.5","fontSize":"Large","fontWeight":"Bold",)"
                R"("textAlign":"Right"}}])",
                "{}", kPlain + "ab" + sp(14) + "\n"},
        RowCase{"EveryPieceStyledIndentPlain", templateMultiText, 32,
                R"([{"rule":"a","style":{"width":"0.5"}},)"
                R"({"key":"b","style":{"width":"0.5","fontWeight":"bold"}}])",
                R"({"b":"ABCDEFGHIJKLMNOPQRST"})",
                kPlain + "a" + sp(15) + kBold + letters('A', 'P') + "\n" + sp(16) + kBold + "QRST" + sp(12) +
                    "\n"},
        RowCase{"LargeBoldYLY", templateYLYMultiText, 32,
                R"([{"rule":"ab","style":{"width":"0.5","fontSize":"large","fontWeight":"bold"}}])", "{}",
                "<FB><FS>ab" + sp(6) + "</FS></FB>\n"},
        RowCase{"WrappedBoldYLY", templateYLYMultiText, 32, R"([{"key":"a","style":{"width":"0.25",)"
                                                            R"("fontWeight":"bold"}}])",
                kTenAndX, "<FB>ABCDEFGH</FB>\n<FB>IJ" + sp(6) + "</FB>\n"},
        RowCase{"IndentCarriesNoTagsYLY", templateYLYMultiText, 32,
                R"([{"rule":"a","style":{"width":"0.5"}},)"
                R"({"key":"b","style":{"width":"0.5","fontWeight":"bold"}}])",
                R"({"b":"ABCDEFGHIJKLMNOPQRST"})",
                "a" + sp(15) + "<FB>" + letters('A', 'P') + "</FB>\n" + sp(16) + "<FB>QRST" + sp(12) +
                    "</FB>\n"},
        RowCase{"LargeH365", template365MultiText, 32,
                R"([{"rule":"ab","style":{"width":"0.5","fontSize":"large-h"}}])", "{}",
                "<L>ab" + sp(14) + "</L><BR>"},
        RowCase{"BoldHasNoTagIn365", template365MultiText, 32,
                R"([{"rule":"ab","style":{"width":"0.5","fontWeight":"bold"}}])", "{}", "ab" + sp(14) + "<BR>"},
        RowCase{"LargeBoldFeiE", templateFeiEMultiText, 32,
                R"([{"rule":"ab","style":{"width":"0.5","fontSize":"large","fontWeight":"bold"}}])", "{}",
                "<BOLD><B>ab" + sp(6) + "</B></BOLD><BR>"},
        RowCase{"TwoLines365", template365MultiText, 32, kQuarterThreeQuarters, kTenAndX,
                "ABCDEFGH" "X" + sp(23) + "<BR>" "IJ" + sp(6) + "<BR>"},
        RowCase{"TwoLinesFeiE", templateFeiEMultiText, 32, kQuarterThreeQuarters, kTenAndX,
                "ABCDEFGH" "X" + sp(23) + "<BR>" "IJ" + sp(6) + "<BR>"},
        RowCase{"TwoLinesXinDaLu", templateXinDaLuMultiText, 32, kQuarterThreeQuarters, kTenAndX,
                "<text>ABCDEFGH" "X" + sp(23) + "</text>\n<text>IJ" + sp(6) + "</text>\n"},
        RowCase{"XinDaLuIgnoresStyles", templateXinDaLuMultiText, 32,
                R"([{"rule":"ab","style":{"width":"0.5","fontSize":"large-h","fontWeight":"bold"}}])", "{}",
                "<text>ab" + sp(14) + "</text>\n"},
        RowCase{"XmlEscapedAfterLayout", templateXinDaLuMultiText, 32,
                R"([{"key":"a","style":{"width":"0.25"}}])", R"({"a":"a<b&c>"})",
                "<text>a&lt;b&amp;c&gt;" + sp(2) + "</text>\n"},
        RowCase{"MarkupPassesTextUnchanged", templateYLYMultiText, 32,
                R"([{"key":"a","style":{"width":"0.25"}}])", R"({"a":"a<b&c>"})", "a<b&c>" + sp(2) + "\n"}),
    caseName);

// Widths far outside a line: the column stops at kMaxColumnWidth columns, negative ones never pad.
INSTANTIATE_TEST_SUITE_P(
    ExtremeWidths, Rows,
    ::testing::Values(
        RowCase{"HugeWidthStopsAtTheBound", templateYLYMultiText, 32,
                R"([{"key":"none","style":{"width":"1e12"}}])", "{}", sp(kMaxColumnWidth) + "\n"},
        RowCase{"InfiniteWidthStopsAtTheBound", templateYLYMultiText, 32,
                R"([{"key":"none","style":{"width":"inf"}}])", "{}", sp(kMaxColumnWidth) + "\n"},
        RowCase{"WidthJustUnderTheBoundIsExact", templateYLYMultiText, 32,
                R"([{"key":"none","style":{"width":"127.96875"}}])", "{}", sp(kMaxColumnWidth - 1) + "\n"},
        RowCase{"LongTextWrapsAtTheBound", templateYLYMultiText, 32,
                R"([{"key":"a","style":{"width":"1e12"}}])", R"({"a":")" + rep('a', 5000) + R"("})",
                rep('a', kMaxColumnWidth) + "\n" + rep('a', 5000 - kMaxColumnWidth) +
                    sp(2 * kMaxColumnWidth - 5000) + "\n"},
        RowCase{"HugeIndentStopsAtTheBound", templateYLYMultiText, 32,
                R"([{"key":"none","style":{"width":"1e12"}},{"key":"a","style":{"width":"0.5"}}])",
                R"({"a":"ABCDEFGHIJKLMNOPQRST"})",
                sp(kMaxColumnWidth) + letters('A', 'P') + "\n" + sp(kMaxColumnWidth) + "QRST" + sp(12) + "\n"},
        RowCase{"HugeNegativeWidthPrintsTextWhole", templateYLYMultiText, 32,
                R"([{"rule":"abc","style":{"width":"-1e12"}}])", "{}", "abc\n"},
        RowCase{"NotANumberWidthIsSkipped", templateYLYMultiText, 32,
                R"([{"rule":"abc","style":{"width":"nan"}},{"rule":"d","style":{"width":"0.25"}}])", "{}",
                "d" + sp(7) + "\n"}),
    caseName);

// Long texts go through without recursion and are cut exactly like short ones.
TEST(LongText, HundredKilobytesOfAsciiWrapIntoFullPieces) {
    std::string text;
    // The alphabet's period of 26 is no multiple of the 16-column piece, so neighbouring pieces
    // differ and a lost, repeated or shifted one shows up in the comparison.
    for (int i = 0; i < 100000; ++i) text += static_cast<char>('a' + i % 26);
    const rapidjson::Document data = parse(R"({"a":")" + text + R"("})");
    std::string expected;
    // 100000 is exactly 6250 times 16, so the last piece is full as well and needs no padding.
    for (size_t i = 0; i < text.size(); i += 16) expected += text.substr(i, 16) + "\n";
    EXPECT_EQ(templateYLYMultiText(data, "", columns(R"([{"key":"a","style":{"width":"0.5"}}])"), 32),
              expected);
}

TEST(LongText, HundredKilobytesOfWideCharactersInGbk) {
    std::string text;
    // Each character is three bytes in UTF-8, so this text is 100002 bytes long but 66668 columns
    // wide; cutting by bytes instead of columns would give other lines.
    for (int i = 0; i < 33334; ++i) text += (i % 2 == 0) ? "中" : "文";
    const rapidjson::Document data = parse(R"({"a":")" + text + R"("})");
    // W = 16: eight characters a line; 33334 = 4166 * 8 + 6.
    std::string expected;
    // One full line. As eight is even, each line starts with the same character again, and one
    // constant can stand for all 4166 of them.
    const std::string eight = kZhongGbk + kWenGbk + kZhongGbk + kWenGbk + kZhongGbk + kWenGbk + kZhongGbk + kWenGbk;
    for (int i = 0; i < 4166; ++i) expected += kPlain + eight + "\n";
    // The six characters left over take 12 bytes and 12 columns, so 4 spaces fill the piece to 16.
    // The style commands are repeated in front of this piece like the others.
    expected += kPlain + eight.substr(0, 12) + sp(4) + "\n";
    EXPECT_EQ(templateMultiText(data, "", columns(R"([{"key":"a","style":{"width":"0.5"}}])"), 32), expected);
}

// Bounded outputs take a row only while it fits: the same text when it is at most the limit long,
// nothing when it is one byte longer.
TEST(RowWithin, GivesTheRowUpToItsLimitAndNothingBeyond) {
    // 36 characters in a column of 8 wrap into five lines, so line ends and bold tags count
    // several times towards the length. The "&" grows to "&amp;" in the XML form, which checks
    // that the limit is measured on the escaped output.
    const rapidjson::Document data = parse(R"({"a":"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789","b":"x&y"})");
    const std::vector<Element> row = columns(
        R"([{"key":"a","style":{"width":"0.25","fontWeight":"bold"}},{"key":"b","style":{"width":"0.25","textAlign":"right"}}])");
    // Pairs each bounded form with its unbounded renderer; a wrong pairing would compare two
    // different markups.
    const std::pair<RowOutput, Renderer> forms[] = {
        {RowOutput::EscPos, templateMultiText},     {RowOutput::YLY, templateYLYMultiText},
        {RowOutput::M365, template365MultiText},    {RowOutput::FeiE, templateFeiEMultiText},
        {RowOutput::XinDaLu, templateXinDaLuMultiText},
    };
    for (const auto &[output, render] : forms) {
        const std::string full = render(data, "", row, 32);
        // Ensures that there is real output to limit, and that subtracting one below cannot wrap
        // around. The shortest form, without a bold tag, is 68 bytes: one line of 16 columns and
        // four of 8, each with a 4-byte "<BR>".
        ASSERT_GT(full.size(), 60u);
        EXPECT_EQ(rowWithin(output, data, "", row, 32, full.size()), full);
        EXPECT_EQ(rowWithin(output, data, "", row, 32, full.size() - 1), std::nullopt);
    }
}

// A bounded row is refused from its sizes before it is laid out: never a row that fits. Random
// rows of every form, with widths that wrap, pad, overflow or are negative, against limits at,
// just below and anywhere below their length.
TEST(RowWithin, RefusesOnlyRowsLongerThanTheLimit) {
    // The texts mix cases in which characters, columns and output bytes differ in number: wide
    // characters, markup that grows when escaped, control characters and code points that XML does
    // not allow, an empty text, a number where a text is expected, and a text long enough to wrap
    // many times.
    const rapidjson::Document data = parse(
        R"({"a":"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789","zh":"\u4e2d\u6587\u4e2d\u6587\u4e2d","x":"a&b<c>\u0001\ufffe\uffff",)"
        R"("e":"","n":5,"long":")" +
        rep('w', 300) + R"(","mix":"\u4e2da\u6587bc\u4e2d\u0007&"})");
    // The sizes of this and the next two arrays are repeated as 10, 11 and 7 where entries are
    // drawn; a changed array needs its number changed too, or entries are missed or read past the
    // end.
    const char *texts[] = {
        R"("key":"a")",           R"("key":"zh")",   R"("key":"x")",   R"("key":"e")",
        R"("key":"n")",           R"("key":"long")", R"("key":"mix")", R"("rule":"{{a}}{{zh}}{{a}}")",
        R"("rule":"{{x}}{{x}}")", R"("rule":"-")"};
    // 0.021 is one column on a 48-character line (1.008) but none on a 32-character line (0.672),
    // so the same element either wraps at each character or vanishes. 1e12 stops at
    // kMaxColumnWidth, and the negative and "nan" widths take the paths that never pad or skip the
    // column.
    const char *widths[] = {"0.5", "0.25", "0.021", "0.3", "1e12", "-0.5", "-1e12", "-0.021", "nan", "0", "0.75"};
    const char *styles[] = {"",
                            R"(,"fontSize":"large")",
                            R"(,"fontSize":"large-w")",
                            R"(,"fontSize":"large-h")",
                            R"(,"fontWeight":"bold")",
                            R"(,"textAlign":"right")",
                            R"(,"textAlign":"center")"};
    const std::pair<RowOutput, Renderer> forms[] = {
        {RowOutput::EscPos, templateMultiText},         {RowOutput::YLY, templateYLYMultiText},
        {RowOutput::M365, template365MultiText},        {RowOutput::FeiE, templateFeiEMultiText},
        {RowOutput::XinDaLu, templateXinDaLuMultiText},
    };
    // A fixed seed repeats the same rows on each run of a build, so a reported failure can be
    // reproduced.
    std::mt19937 rng(3104);
    for (int round = 0; round < 3000; ++round) {
        std::string json = "[";
        // One to four columns per row; the count is drawn once, before the first column is built.
        for (int k = 1 + static_cast<int>(rng() % 4); k > 0; --k) {
            // A length above 1 means that something already follows the opening bracket, so the
            // comma is left out before the first column.
            json += std::string(json.size() > 1 ? "," : "") + "{" + texts[rng() % 10] + R"(,"style":{"width":")" +
                    widths[rng() % 11] + "\"" + styles[rng() % 7] + "}}";
        }
        const std::vector<Element> row = columns(json + "]");
        // The line lengths of 58 mm and 80 mm paper.
        const int32_t lineChars = rng() % 2 ? 32 : 48;
        for (const auto &[output, render] : forms) {
            // Can be empty, for instance when the drawn columns have no width; that still counts
            // as a result, and a limit of 0 must then give an empty string rather than no value.
            const std::string full = render(data, "", row, lineChars);
            // For a row of 100 bytes the limits are 100, 99, 50 and 0: one that just admits it and
            // three that must refuse it.
            for (size_t limit : {full.size(), full.size() - 1, full.size() / 2, size_t{0}}) {
                // For an empty row, size minus one wraps around to the largest size_t. That limit
                // is skipped here.
                if (limit > full.size()) continue;
                const std::optional<std::string> within = rowWithin(output, data, "", row, lineChars, limit);
                // After the skip above, this holds just when the limit equals the length. The
                // columns' JSON is printed on failure, since the row was drawn at random and has
                // no name.
                if (limit >= full.size())
                    ASSERT_EQ(within, full) << json << " limit " << limit;
                else
                    ASSERT_EQ(within, std::nullopt) << json << " limit " << limit;
            }
        }
    }
}

// The children below cap their address space; AddressSanitizer cannot run under such a cap.
class RowMemoryDeathTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running, so the tests of this fixture need no
        // check of their own.
        if (testsupport::kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space cap";
    }
};

// Four million characters in a one-column column would be 60 MB of XML lines: refused at its limit
// as it is laid out, within 24 MB.
TEST_F(RowMemoryDeathTest, ALongRowIsRefusedBeforeItIsBuilt) {
    // Parsed before the child is started, so that parsing these 4 MiB does not itself run under
    // the cap.
    const rapidjson::Document data = parse(R"({"a":")" + std::string(4u << 20, 'x') + R"("})");
    // The width works only together with the 48-character line below: 0.021 of 48 is one column,
    // whereas 32 characters would give none and the row would be empty. One column means a 15-byte
    // line per character, "<text>x</text>" and a line feed, about 60 MB for 4194304 characters.
    const std::vector<Element> row = columns(R"([{"key":"a","style":{"width":"0.021"}}])");
    // The exit code tells the outcomes apart: 0 for a refused row, 2 if the cap could not be set,
    // 3 if a row came back. An exception that escaped would end the child by a signal, which fails
    // the test too. _Exit leaves without running destructors or exit handlers in the child.
    EXPECT_EXIT(
        {
            if (!testsupport::limitAddressSpace(24u << 20)) std::_Exit(2);
            std::_Exit(rowWithin(RowOutput::XinDaLu, data, "", row, 48, 1u << 20) ? 3 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A receipt row whose text cannot be converted to GBK for want of memory is no receipt, not a
// row without its text. 40 MB, under a cap that holds the text and its copy but not the conversion.
TEST_F(RowMemoryDeathTest, RunningOutWhileConvertingARowFailsTheReceipt) {
    const std::string data = R"({"a":")" + std::string(40u << 20, 'x') + R"("})";
    // Two elements of half width are needed: a lone element is printed as a plain line and would
    // not go through row layout. The key "b" is absent from the data, so the second column is
    // blank and the memory goes to the first.
    const std::string tmpl =
        R"([{"type":"text","elements":[{"key":"a","style":{"width":"0.5"}},{"key":"b","style":{"width":"0.5"}}]}])";
    // Success needs both a null result and a len still at -7, which shows that the output length
    // is left untouched when no receipt is made. Exit code 2 means that the cap could not be set,
    // and 3 that a receipt or a length was given after all.
    EXPECT_EXIT(
        {
            if (!testsupport::limitAddressSpace(100u << 20)) std::_Exit(2);
            int len = -7;
            uint8_t *out = generateWithTemplate(tmpl, data, 80, nullptr, 0, 150, len);
            std::free(out);
            std::_Exit(out == nullptr && len == -7 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
