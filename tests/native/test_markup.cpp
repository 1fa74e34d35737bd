// The markup generator: the platform dispatch and what each walk output gives in the YLY, 365 and
// FeiE markups and for the platforms without a markup.
#include "template/markup.h"

#include <gtest/gtest.h>

#include "tests/native/support.h"
#include "tests/native/xml_check.h"

#include <climits>
#include <cstdlib>
#include <ostream>
#include <string>

namespace {

using testsupport::item;
using testsupport::newline;
using testsupport::text;
using testsupport::widths;

// The count must not be negative: the cast to size_t would turn -1 into a huge length and the
// string constructor would throw.
std::string sp(int n) { return std::string(static_cast<size_t>(n), ' '); }
std::string dashes(int n) { return std::string(static_cast<size_t>(n), '-'); }
// A count of zero or below leaves the loop unentered and gives an empty string.
std::string repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}
// The list holds unsigned char so that values above 0x7F can stand in the braces without a
// narrowing error. The length comes from the list, not from a terminator, so a zero byte would be
// kept too.
std::string bytes(std::initializer_list<unsigned char> list) { return std::string(list.begin(), list.end()); }

// One row of the tables below. The members are filled by position, so their order here is the
// order of the values in each Case{...}; a new member belongs at the end, with a default, or the
// existing rows shift.
struct Case {
    const char *name;
    int platform;
    std::string tmpl;
    std::string data;
    std::string expected;
    // Rows that leave the width out are laid out for 80, which gives 48 characters a line. The
    // expected texts built with dashes(48) or with padding to 24 columns depend on this default.
    int paperWidth = 80;
};
// GoogleTest prints the parameter of a failed case through this operator; without it the message
// would show the raw bytes of the struct.
std::ostream &operator<<(std::ostream &os, const Case &c) { return os << c.name; }

// The fixture holds no state. The suites below share its single test body and differ in their
// parameters.
class Markup : public ::testing::TestWithParam<Case> {};

// The generator takes the paper width before the platform, while Case stores the platform first.
// Both are int, so a swap would compile and silently test something else.
TEST_P(Markup, Generates) {
    const Case &c = GetParam();
    EXPECT_EQ(generateWifiCommandsWithTemplate(c.tmpl, c.data, c.paperWidth, c.platform), c.expected);
}

// GoogleTest builds the test name from this, as in Platforms/Markup.Generates/SeparatorYLY. A name
// may hold only letters, digits and underscores and must be unique within its suite.
std::string caseName(const ::testing::TestParamInfo<Case> &info) { return info.param.name; }

const std::string kSeparator = R"([{"type": "separator"}])";

// Paper 58 gives 32 dashes, and both 80 and the unknown width 0 give 48. Platforms 3, 5 and
// INT_MAX still get the dashes but no line end after them, while -2 and INT_MIN give an empty
// string. Platform -1 lies between the two groups and has its own test further down.
INSTANTIATE_TEST_SUITE_P(Platforms, Markup,
                         ::testing::Values(Case{"SeparatorYLY", 0, kSeparator, "{}", dashes(32) + "\n", 58},
                                           Case{"Separator365", 1, kSeparator, "{}", dashes(32) + "<BR>", 58},
                                           Case{"SeparatorFeiE", 2, kSeparator, "{}", dashes(32) + "<BR>", 58},
                                           Case{"SeparatorPlatform3", 3, kSeparator, "{}", dashes(32), 58},
                                           Case{"SeparatorPlatform5", 5, kSeparator, "{}", dashes(32), 58},
                                           Case{"SeparatorLargestPlatform", INT_MAX, kSeparator, "{}", dashes(32), 58},
                                           Case{"SeparatorPaper80", 0, kSeparator, "{}", dashes(48) + "\n", 80},
                                           Case{"SeparatorPaper0", 1, kSeparator, "{}", dashes(48) + "<BR>", 0},
                                           Case{"PlatformMinus2", -2, kSeparator, "{}", ""},
                                           Case{"SmallestPlatform", INT_MIN, kSeparator, "{}", ""}),
                         caseName);

// The rule is read as a leading integer: " +2x" skips the space, accepts the sign, stops at the x
// and feeds 2 lines. No number, zero and a negative number feed nothing, as does an item with
// empty or absent elements. Platform 3 has no line end to repeat, so even "3" gives an empty
// string.
INSTANTIATE_TEST_SUITE_P(Newlines, Markup,
                         ::testing::Values(Case{"ThreeYLY", 0, newline("3"), "{}", "\n\n\n"},
                                           Case{"Three365", 1, newline("3"), "{}", "<BR><BR><BR>"},
                                           Case{"ThreeFeiE", 2, newline("3"), "{}", "<BR><BR><BR>"},
                                           Case{"ThreePlatform3", 3, newline("3"), "{}", ""},
                                           Case{"LeadingNumber", 0, newline(" +2x"), "{}", "\n\n"},
                                           Case{"Zero", 0, newline("0"), "{}", ""},
                                           Case{"EmptyRule", 1, newline(""), "{}", ""},
                                           Case{"NoNumber", 2, newline("x"), "{}", ""},
                                           Case{"Negative", 0, newline("-2"), "{}", ""},
                                           Case{"EmptyElements", 0, "[" + item("newline", "[]") + "]", "{}", ""},
                                           Case{"NoElements", 0, R"([{"type": "newline"}])", "{}", ""},
                                           Case{"HundredLines", 1, newline("100"), "{}", repeat("<BR>", 100)}),
                         caseName);

// Both arguments are pasted into JSON unescaped: the text must already be valid inside a JSON
// string, and the style must be a whole JSON object. A {{no}} in the text stays a placeholder and
// is filled from the case's data.
std::string barcode(const std::string &text, const std::string &style = "{}") {
    return "[" + item("barcode", R"([{"rule": ")" + text + R"(", "style": )" + style + "}]") + "]";
}
// Pastes its arguments in the same way as barcode, so the same limits hold for them.
std::string qrcode(const std::string &text, const std::string &style = "{}") {
    return "[" + item("qrcode", R"([{"rule": ")" + text + R"(", "style": )" + style + "}]") + "]";
}

// GS k 73 header of the printer's own Code 128 command: centre, digits below, 64 dots, module 2.
std::string feieHead(unsigned char n) {
    // The last byte counts the data bytes that follow the header, code set marks included. "{BABC"
    // is 5 bytes, so n is 0x05; a wrong count would make the printer take too few bytes or swallow
    // what comes next.
    return bytes({0x1B, 0x61, 0x01, 0x1D, 0x48, 0x32, 0x1D, 0x68, 0x40, 0x1D, 0x77, 0x02, 0x1D, 0x6B, 0x49, n});
}

// YLY writes BR3 when the text is made of ASCII digits and BR2 otherwise, so a sign, a space, a
// point or a full-width digit is enough to change the tag. FeiE packs long digit texts in pairs
// under "{C": 12 becomes the byte 0x0C, and 16 digits take 2 + 8 = 10 bytes, hence 0x0A. With 15
// digits the odd last one follows after "{B", 2 + 7 + 2 + 1 = 12 bytes, hence 0x0C. Fifteen
// characters with a letter among them give nothing.
INSTANTIATE_TEST_SUITE_P(
    Symbols, Markup,
    ::testing::Values(
        Case{"YLYDigits", 0, barcode("0123456789"), "{}", "<BR3>0123456789</BR3>"},
        Case{"YLYLetter", 0, barcode("12a4"), "{}", "<BR2>12a4</BR2>"},
        Case{"YLYMinus", 0, barcode("-12"), "{}", "<BR2>-12</BR2>"},
        Case{"YLYSpace", 0, barcode("1 2"), "{}", "<BR2>1 2</BR2>"},
        Case{"YLYPoint", 0, barcode("1.5"), "{}", "<BR2>1.5</BR2>"},
        Case{"YLYFullWidthDigit", 0, barcode("\xEF\xBC\x91"), "{}", "<BR2>\xEF\xBC\x91</BR2>"},
        Case{"YLYIgnoresAlignment", 0, barcode("42", R"({"textAlign": "right"})"), "{}", "<BR3>42</BR3>"},
        Case{"YLYFromData", 0, barcode("{{no}}"), R"({"no": "007"})", "<BR3>007</BR3>"},
        Case{"YLYEmptyTextNothing", 0, barcode("{{no}}"), R"({"no": ""})", ""},
        Case{"365Nothing", 1, barcode("42"), "{}", ""}, Case{"Platform3Nothing", 3, barcode("42"), "{}", ""},
        Case{"FeiEShortText", 2, barcode("ABC"), "{}", feieHead(0x05) + "{BABC"},
        Case{"FeiEIgnoresAlignment", 2, barcode("ABC", R"({"textAlign": "right"})"), "{}", feieHead(0x05) + "{BABC"},
        Case{"FeiESixteenDigits", 2, barcode("1234567890123456"), "{}",
             feieHead(0x0A) + bytes({0x7B, 0x43, 0x0C, 0x22, 0x38, 0x4E, 0x5A, 0x0C, 0x22, 0x38})},
        Case{"FeiEFifteenDigits", 2, barcode("123456789012345"), "{}",
             feieHead(0x0C) + bytes({0x7B, 0x43, 12, 34, 56, 78, 90, 12, 34, 0x7B, 0x42, '5'})},
        Case{"FeiELongTextWithLetterNothing", 2, barcode("12345678901234X"), "{}", ""},
        Case{"QrYLY", 0, qrcode("https://x/1"), "{}", "<QR>https://x/1</QR>"},
        Case{"Qr365", 1, qrcode("https://x/1"), "{}", "<QR>https://x/1</QR><BR>"},
        Case{"QrFeiEIgnoresAlignment", 2, qrcode("q", R"({"textAlign": "right"})"), "{}", "<QR>q</QR><BR>"},
        Case{"QrPlatform3", 3, qrcode("q"), "{}", ""},
        Case{"QrEmptyTextNothing", 1, qrcode("{{u}}"), R"({"u": ""})", ""}),
    caseName);

// A separator element followed by a text that the data may leave empty. One template thus serves
// both outcomes: with a remark the dashes are printed above it, and with an empty remark the
// dashes go as well.
const std::string kSepThenRemark =
    text(R"([{"rule": "<<separator>>", "style": {"width": "100%"}}, {"rule": "{{remark}}", "style": {"width": "1"}}])");
// The same six bytes go into the data and into the expected text, so a change of encoding on the
// way would show.
const std::string kCjk = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文

INSTANTIATE_TEST_SUITE_P(
    Texts, Markup,
    ::testing::Values(
        Case{"SingleElementYLY", 0, text(R"([{"rule": "{{name}}"}])"), R"({"name": "Tea"})", "Tea\n"},
        Case{"SingleElementPlatform3", 3, text(R"([{"rule": "{{name}}"}])"), R"({"name": "Tea"})", ""},
        Case{"SingleElementEmpty", 0, text(R"([{"rule": "{{name}}"}])"), R"({"name": ""})", ""},
        Case{"SingleElementInItsGroup", 1,
             R"([{"type": "text", "key": "order", "elements": [{"rule": "No. {{number}}"}]}])",
             R"({"number": "top", "order": {"number": "A-1"}})", "No. A-1<BR>"},
        Case{"LoneSeparatorRuleIsText", 0, text(R"([{"rule": "<<separator>>", "style": {"width": "100%"}}])"), "{}",
             "<<separator>>\n"},
        Case{"SeparatorAloneWithEmptyText", 0, kSepThenRemark, R"({"remark": ""})", ""},
        Case{"SeparatorWithText", 0, kSepThenRemark, R"({"remark": "x"})", dashes(48) + "\n" + "x\n"},
        Case{"SeparatorWithText365", 1, kSepThenRemark, R"({"remark": "x"})", dashes(48) + "<BR>x<BR>"},
        Case{"NewlineElementFeiE", 2,
             text(R"([{"rule": "<<newline>>", "style": {"width": "100%"}}, {"rule": "x", "style": {"width": "1"}}])"),
             "{}", "<BR>x<BR>"},
        Case{"OnlySpecialElementsNothing", 0,
             text(R"([{"rule": "<<separator>>", "style": {"width": "100%"}},)"
                  R"({"rule": "<<newline>>", "style": {"width": "100%"}}])"),
             "{}", ""},
        Case{"CjkKeepsItsBytes", 0, text(R"([{"rule": "{{name}}", "style": {"textAlign": "center"}}])"),
             R"({"name": ")" + kCjk + R"("})", "<center>" + kCjk + "</center>"},
        // Rows at 48 characters: W = 48 x width, truncated.
        Case{"RowsOfTwo", 0, widths({"0.5", "0.5", "0.5", "0.5"}), "{}",
             "a" + sp(23) + "b" + sp(23) + "\n" + "c" + sp(23) + "d" + sp(23) + "\n"},
        Case{"RowsOfOne", 0, widths({"0.6", "0.6"}), "{}", "a" + sp(27) + "\nb" + sp(27) + "\n"},
        Case{"RowsPairUp", 1, widths({"0.3", "0.7", "0.6", "0.4"}), "{}",
             "a" + sp(13) + "b" + sp(32) + "<BR>" + "c" + sp(27) + "d" + sp(18) + "<BR>"},
        Case{"WideElementIsARowOfItsOwn", 2, widths({"0.5", "1.5", "0.5"}), "{}",
             "a" + sp(23) + "<BR>" + "b" + sp(71) + "<BR>" + "c" + sp(23) + "<BR>"},
        Case{"RowsPlatform3Nothing", 3, widths({"0.5", "0.5"}), "{}", ""}),
    caseName);

// The separator is raw JSON so that a case can pass a boolean, a number or a quoted text. An empty
// headers argument drops the key altogether, since a key without a value would make the template
// invalid.
std::string table(const std::string &separator, const std::string &columns = R"([{"key": "n"}])",
                  const std::string &headers = "") {
    return R"([{"type": "table", "key": "rows", "separator": )" + separator + R"(, "elements": )" + columns +
           (headers.empty() ? "" : R"(, "headers": )" + headers) + "}]";
}
// The shop name sits beside the rows, not in them: the header case reads {{shop}} from the top
// level, while the column rule reads {{n}} from the row being printed.
const std::string kThreeRows = R"({"rows": [{"n": "A"}, {"n": "B"}, {"n": "C"}], "shop": "Tea"})";

// The separator stands between rows, so three rows get two of them. Only true and 1 among these
// values switch it on; 1.5 and the text "true" do not. It does not depend on the cells having
// output: platform 3 prints no cells and still gives 2 x 48 dashes. A number in a cell is not
// converted to text, and absent rows do not stop the items that follow.
INSTANTIATE_TEST_SUITE_P(
    Tables, Markup,
    ::testing::Values(
        Case{"SeparatorTrue", 0, table("true"), kThreeRows, "A\n" + dashes(48) + "\nB\n" + dashes(48) + "\nC\n"},
        Case{"SeparatorOne365", 1, table("1"), kThreeRows,
             "A<BR>" + dashes(48) + "<BR>B<BR>" + dashes(48) + "<BR>C<BR>"},
        Case{"SeparatorZero", 0, table("0"), kThreeRows, "A\nB\nC\n"},
        Case{"SeparatorFalse", 0, table("false"), kThreeRows, "A\nB\nC\n"},
        Case{"SeparatorDecimal", 0, table("1.5"), kThreeRows, "A\nB\nC\n"},
        Case{"SeparatorText", 0, table("\"true\""), kThreeRows, "A\nB\nC\n"},
        Case{"SeparatorPlatform3OnlyDashes", 3, table("true"), kThreeRows, dashes(48) + dashes(48)},
        Case{"NoColumnsStillSeparates", 2, table("true", "[]"), kThreeRows, dashes(48) + "<BR>" + dashes(48) + "<BR>"},
        Case{"HeadersFirst", 0,
             table("false", R"([{"rule": "{{n}}!", "style": {"width": "100%"}}])",
                   R"([{"rule": "{{shop}}", "style": {"width": "100%"}}, {"rule": "N", "style": {"width": "0.5"}},)"
                   R"({"rule": "Q", "style": {"width": "0.5"}}])"),
             kThreeRows, "Tea\nN" + sp(23) + "Q" + sp(23) + "\nA!\nB!\nC!\n"},
        Case{"EmptyRowsNothingNotEvenHeaders", 0, table("true", R"([{"key": "n"}])", R"([{"rule": "H"}])"),
             R"({"rows": []})", ""},
        Case{"MissingRowsThenNextItem", 0,
             R"([{"type": "table", "key": "rows", "elements": [{"key": "n"}]}, {"type": "separator"}])", "{}",
             dashes(48) + "\n"},
        Case{"RowsAsTextNothing", 1, table("true"), R"({"rows": "A"})", ""},
        Case{"CellNotAStringNothing", 0, table("false"), R"({"rows": [{"n": 5}, {"n": "B"}]})", "B\n"}),
    caseName);

// The separator template would print with good data, so an empty result shows that data which is
// no JSON object stops the whole output. A template must be an array. Inside it, entries of the
// wrong form are skipped one by one, and the type is compared with case: "Separator" is unknown.
INSTANTIATE_TEST_SUITE_P(
    Inputs, Markup,
    ::testing::Values(Case{"DataArray", 0, kSeparator, "[]", ""}, Case{"DataInvalid", 1, kSeparator, "{", ""},
                      Case{"DataEmpty", 2, kSeparator, "", ""}, Case{"DataArrayPlatform3", 3, kSeparator, "[]", ""},
                      Case{"TemplateObject", 0, R"({"type": "separator"})", "{}", ""},
                      Case{"TemplateInvalid", 0, "[{", "{}", ""},
                      Case{"IgnoredItems", 0,
                           R"([1, "separator", {}, {"type": 5}, {"type": "Separator"}, {"type": "text"},)"
                           R"({"type": "barcode", "elements": []}])",
                           "{}", ""}),
    caseName);

TEST(Markup, PlatformMinus1IsTheXmlModel) {
    const std::string doc = generateWifiCommandsWithTemplate(kSeparator, "{}", 58, -1);
    // rfind with position 0 can match at the start alone, which makes this a prefix check. The
    // assertion ends the test here on a mismatch, before the parser is given a text that is no
    // document.
    ASSERT_EQ(doc.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n", 0), 0u) << doc;
    const std::vector<xmlcheck::Node> body = xmlcheck::body(doc);
    // Has to be an assertion that stops the test, because body[0] is read next.
    ASSERT_EQ(body.size(), 1u);
    EXPECT_EQ(body[0], (xmlcheck::Node{"text", {}, dashes(32)}));
}

// A count near 2^31 would be gigabytes of line ends: the markup is refused as a whole instead.
TEST(Markup, MarkupLongerThanAScriptStringIsRefused) {
    // The separator comes first so that some output exists before the oversized feed: the empty
    // results below show that its dashes are dropped too, not just the line ends.
    const std::string tmpl = R"([{"type": "separator"}, )" + item("newline", R"([{"rule": "2147483647"}])") + "]";
    EXPECT_EQ(generateWifiCommandsWithTemplate(tmpl, "{}", 80, 1), "");
    // A line end is one byte here, so the total would be 49 + 2147483647 = 2147483696 bytes, just
    // past 2^31, against more than 8 GB with <BR>.
    EXPECT_EQ(generateWifiCommandsWithTemplate(tmpl, "{}", 80, 0), "");
    // Platforms without a line end feed nothing, so nothing is too long.
    EXPECT_EQ(generateWifiCommandsWithTemplate(tmpl, "{}", 80, 3), dashes(48));
}

// Memory that runs out inside the engine gives the empty markup rather than an exception that would
// end the host: 400 MB of line ends under a 64 MB cap.
TEST(Markup, RunningOutOfMemoryGivesNothing) {
    // AddressSanitizer reserves a very large range of addresses for its shadow memory, so a 64 MB
    // cap would break the process itself. The skip must come before the death test starts.
    if (testsupport::kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer does not run under an address-space limit";
    const std::string tmpl = "[" + item("newline", R"([{"rule": "100000000"}])") + "]";
    // The statement runs in a child process, so the cap does not stay on the test runner. Exit
    // code 11 means that the cap could not be set and 12 that markup came back; an exception that
    // escapes would not end with code 0 either. _Exit leaves without running destructors or exit
    // handlers, which might need memory under the cap.
    EXPECT_EXIT(
        {
            if (!testsupport::limitAddressSpace(64u << 20)) std::_Exit(11);
            std::_Exit(generateWifiCommandsWithTemplate(tmpl, "{}", 80, 1).empty() ? 0 : 12);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
