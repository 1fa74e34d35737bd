// The XML print model: the fixed frame, the body element of each walk output, the attributes of
// styled text, and character data. Every document is also read back by libxml2.
#include "template/markup.h"
#include "template/xml.h"
#include "template/xml_text.h"

#include <gtest/gtest.h>

#include "tests/native/support.h"
#include "tests/native/xml_check.h"

#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using testsupport::item;
using testsupport::newline;
using testsupport::text;
using testsupport::widths;

using xmlcheck::Node;

// The comparison is byte for byte, so the indentation and line ends in here count as well. A
// document with nothing to print still has this block and the tail.
const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<model>\n<config>\n    <chfont>N</chfont>\n"
    "    <enfont>N</enfont>\n    <align>L</align>\n    <underline>FALSE</underline>\n"
    "    <bold>FALSE</bold>\n</config>\n";
const std::string kTail = "<cutpaper/>\n</model>\n";

std::string sp(int n) { return std::string(static_cast<size_t>(n), ' '); }
std::string dashes(int n) { return std::string(static_cast<size_t>(n), '-'); }
// Puts the line in as it stands, so a caller must pass text that is already escaped, as the row
// case with &lt; does.
std::string plain(const std::string &line) { return "<text>" + line + "</text>\n"; }
// Takes text rather than a number, which lets a case spell out exactly what should stand in the
// element, such as "-2".
std::string feed(const std::string &n) { return "<feedline>" + n + "</feedline>\n"; }

// Fixes the platform at -1, the value that selects the XML model, and supplies the usual data and
// width.
std::string xml(const std::string &tmpl, const std::string &data = "{}", int paperWidth = 80) {
    return generateWifiCommandsWithTemplate(tmpl, data, paperWidth, -1);
}

// Filled by position. The body comes before the width, so a case for 58 needs its body written out
// even when that is empty.
struct Case {
    const char *name;
    std::string tmpl;
    std::string data;
    std::string body;  // between the config block and the cut
    int paperWidth = 80;
};
// GoogleTest uses this to show a failed case by name.
std::ostream &operator<<(std::ostream &os, const Case &c) { return os << c.name; }

class XmlModel : public ::testing::TestWithParam<Case> {};

// The exact comparison pins the bytes, and the parse afterwards checks that those bytes are
// readable XML. The second step matters when an expected text is itself malformed: the comparison
// alone would accept it.
TEST_P(XmlModel, WritesTheBody) {
    const Case &c = GetParam();
    const std::string doc = xml(c.tmpl, c.data, c.paperWidth);
    EXPECT_EQ(doc, kHead + c.body + kTail);
    xmlcheck::body(doc);
}

// The names become part of the test names, so they must be unique within a suite and free of
// spaces and punctuation.
std::string caseName(const ::testing::TestParamInfo<Case> &info) { return info.param.name; }

// The style comes before the rule because most callers vary the style and keep the default text
// "x". Both are pasted into the JSON unescaped.
std::string styled(const std::string &style, const std::string &rule = "x") {
    return text(R"([{"rule": ")" + rule + R"(", "style": )" + style + "}]");
}

// A template that cannot be used gives the frame with an empty body, not an empty string. The feed
// count is written as read, so unlike in the tag markups "-2" gives a feedline of -2, and an empty
// rule or an empty element list gives one of 0; only an item with no elements at all writes none.
// Width 57 is not 58 and so falls to 48 characters.
INSTANTIATE_TEST_SUITE_P(
    Items, XmlModel,
    ::testing::Values(
        Case{"EmptyTemplate", "[]", "{}", ""}, Case{"TemplateObject", R"({"type": "separator"})", "{}", ""},
        Case{"TemplateInvalid", "[", "{}", ""}, Case{"TemplateEmptyText", "", "{}", ""},
        Case{"Separator58", R"([{"type": "separator"}])", "{}", plain(dashes(32)), 58},
        Case{"Separator80", R"([{"type": "separator"}])", "{}", plain(dashes(48)), 80},
        Case{"SeparatorOtherWidth", R"([{"type": "separator"}])", "{}", plain(dashes(48)), 57},
        Case{"NewlineThree", newline("3"), "{}", feed("3")}, Case{"NewlineEmptyRule", newline(""), "{}", feed("0")},
        Case{"NewlineMinusTwo", newline("-2"), "{}", feed("-2")},
        Case{"NewlineEmptyElements", "[" + item("newline", "[]") + "]", "{}", feed("0")},
        Case{"NewlineWithoutElements", R"([{"type": "newline"}])", "{}", ""},
        Case{"Barcode", "[" + item("barcode", R"([{"rule": "{{no}}"}])") + "]", R"({"no": "A&1"})",
             "<barcode width=\"2\" height=\"64\">A&amp;1</barcode>\n"},
        Case{"BarcodeIgnoresAlignment",
             "[" + item("barcode", R"([{"rule": "42", "style": {"textAlign": "right"}}])") + "]", "{}",
             "<barcode width=\"2\" height=\"64\">42</barcode>\n"},
        Case{"BarcodeEmptyNothing", "[" + item("barcode", R"([{"rule": "{{no}}"}])") + "]", R"({"no": ""})", ""},
        Case{"QrCode", "[" + item("qrcode", R"([{"rule": "https://x/?a=1&b=<2>"}])") + "]", "{}",
             "<qrcode width=\"200\" level=\"2\">https://x/?a=1&amp;b=&lt;2&gt;</qrcode>\n"}),
    caseName);

// Attributes are written in the order align, chfont, bold, and only for values that differ from
// the defaults. "large" gives L and "large-h" gives NL, while "large-w" has no attribute and
// prints as normal text. Style words are compared with case. An empty text writes no element at
// all.
INSTANTIATE_TEST_SUITE_P(
    StyledText, XmlModel,
    ::testing::Values(Case{"RightLargeBold",
                           styled(R"({"textAlign": "right", "fontSize": "large", "fontWeight": "bold"})"), "{}",
                           "<text align=\"R\" chfont=\"L\" bold=\"TRUE\">x</text>\n"},
                      Case{"CentreLargeH", styled(R"({"textAlign": "center", "fontSize": "large-h"})"), "{}",
                           "<text align=\"C\" chfont=\"NL\">x</text>\n"},
                      Case{"LargeWHasNoAttribute", styled(R"({"fontSize": "large-w"})"), "{}", "<text>x</text>\n"},
                      Case{"OtherValuesHaveNoAttribute",
                           styled(R"({"textAlign": "Center", "fontSize": "LARGE", "fontWeight": "b"})"), "{}",
                           "<text>x</text>\n"},
                      Case{"Escaped", styled("{}", "{{t}}"), R"({"t": "a&b<c>d"})", "<text>a&amp;b&lt;c&gt;d</text>\n"},
                      Case{"LongTextWhole", styled("{}", "{{t}}"), R"({"t": ")" + std::string(100, 'z') + R"("})",
                           "<text>" + std::string(100, 'z') + "</text>\n"},
                      Case{"EmptyTextNothing", styled("{}", "{{t}}"), R"({"t": ""})", ""}),
    caseName);

// Cells are cut and padded first and escaped afterwards. A width of 0.125 is 6 columns, so "<&>"
// takes 3 and gets 3 spaces; measured after escaping it would be 13 characters and overflow its
// cell. A large font does not change the count: 0.5 stays 24 columns. Special elements are written
// only when some other element of the item has text.
INSTANTIATE_TEST_SUITE_P(
    Rows, XmlModel,
    ::testing::Values(
        Case{"FourHalvesTwoRows", widths({"0.5", "0.5", "0.5", "0.5"}), "{}",
             plain("a" + sp(23) + "b" + sp(23)) + plain("c" + sp(23) + "d" + sp(23))},
        Case{"TwoOfPointSixTwoRows", widths({"0.6", "0.6"}), "{}", plain("a" + sp(27)) + plain("b" + sp(27))},
        Case{"WideElementAlone", widths({"0.5", "1.5", "0.5"}), "{}",
             plain("a" + sp(23)) + plain("b" + sp(71)) + plain("c" + sp(23))},
        Case{
            "LargeDoesNotHalve",
            text(
                R"([{"rule": "a", "style": {"width": "0.5", "fontSize": "large"}}, {"rule": "b", "style": {"width": "0.5"}}])"),
            "{}", plain("a" + sp(23) + "b" + sp(23))},
        Case{"RowEscapedAfterLayout",
             text(R"([{"rule": "{{t}}", "style": {"width": "0.125"}}, {"rule": "z", "style": {"width": "0.125"}}])"),
             R"({"t": "<&>"})", plain("&lt;&amp;&gt;" + sp(3) + "z" + sp(5))},
        Case{
            "OnlySpecialElementsNothing",
            text(
                R"([{"rule": "<<separator>>", "style": {"width": "100%"}}, {"rule": "<<newline>>", "style": {"width": "1"}}])"),
            "{}", ""},
        Case{
            "SpecialElementsWithText",
            text(
                R"([{"rule": "<<separator>>", "style": {"width": "100%"}}, {"rule": "<<newline>>", "style": {"width": "1"}},)"
                R"({"rule": "x", "style": {"width": "1"}}])"),
            "{}", plain(dashes(48)) + feed("1") + "<text>x</text>\n"}),
    caseName);

// The headers key is left out when the argument is empty, so the JSON stays valid.
std::string table(const std::string &separator, const std::string &headers = "") {
    return R"([{"type": "table", "key": "rows", "separator": )" + separator + R"(, "elements": [{"key": "n"}])" +
           (headers.empty() ? "" : R"(, "headers": )" + headers) + "}]";
}
const std::string kThreeRows = R"({"rows": [{"n": "A"}, {"n": "B"}, {"n": "C"}]})";

// As in the tag markups, the separator comes between rows and not after the last, and a text value
// does not switch it on. The full-width header becomes a styled line with its own attributes,
// while the two halves join into one row of 24 + 24 columns. No rows means no headers.
INSTANTIATE_TEST_SUITE_P(
    Tables, XmlModel,
    ::testing::Values(
        Case{"SeparatorTrue", table("true"), kThreeRows,
             "<text>A</text>\n" + plain(dashes(48)) + "<text>B</text>\n" + plain(dashes(48)) + "<text>C</text>\n"},
        Case{"SeparatorOne", table("1"), kThreeRows,
             "<text>A</text>\n" + plain(dashes(48)) + "<text>B</text>\n" + plain(dashes(48)) + "<text>C</text>\n"},
        Case{"SeparatorText", table("\"yes\""), kThreeRows, "<text>A</text>\n<text>B</text>\n<text>C</text>\n"},
        Case{"HeadersTitleThenRow",
             table("false", R"([{"rule": "Items", "style": {"width": "100%", "fontWeight": "bold"}},)"
                            R"({"rule": "N", "style": {"width": "0.5"}}, {"rule": "Q", "style": {"width": "0.5"}}])"),
             kThreeRows,
             "<text bold=\"TRUE\">Items</text>\n" + plain("N" + sp(23) + "Q" + sp(23)) +
                 "<text>A</text>\n<text>B</text>\n<text>C</text>\n"},
        Case{"EmptyDataArrayNothing", table("true", R"([{"rule": "Items"}])"), R"({"rows": []})", ""}),
    caseName);

// The template is a valid empty array, which with good data would give the bare frame. The empty
// result therefore comes from the data and shows that not even the frame is written.
TEST(XmlModel, DataThatIsNoObjectGivesNothing) {
    for (const char *data : {"[]", "", "{", "null", "\"x\""}) EXPECT_EQ(xml("[]", data), "") << data;
}

TEST(XmlModel, OnlyDialectOneHasADocument) {
    const std::string tmpl = R"([{"type": "separator"}])";
    // The -1 that selects the XML model in the Wi-Fi function selects nothing here: the two entry
    // points number their outputs differently.
    for (int dialect : {0, 2, 3, -1}) {
        EXPECT_EQ(generateAndroidInlineCommandsWithTemplate(tmpl, "{}", 80, dialect), "") << dialect;
    }
    const std::string doc = generateAndroidInlineCommandsWithTemplate(tmpl, "{}", 80, 1);
    EXPECT_EQ(doc, kHead + plain(dashes(48)) + kTail);
    xmlcheck::body(doc);
    EXPECT_EQ(generateWifiCommandsWithTemplate(tmpl, "{}", 80, -3), "");
}

// The parser's reading of what the model writes: attributes in order, character data resolved back
// to the data's text.
TEST(XmlModel, ParserReadsBackTextsAndAttributes) {
    // The same text goes through a styled line, a barcode and a QR code, so one value checks the
    // escaping in all three elements.
    const std::string tmpl = "[" +
                             item("text", R"([{"rule": "{{t}}", "style": {"textAlign": "right", "fontSize": "large-h",)"
                                          R"("fontWeight": "bold"}}])") +
                             "," + item("barcode", R"([{"rule": "{{t}}"}])") + "," +
                             item("qrcode", R"([{"rule": "{{t}}"}])") + "]";
    const std::string t = "Tea & \xE8\x8C\xB6 <1> \"q\" 'a'";
    const std::vector<Node> body = xmlcheck::body(xml(tmpl, R"({"t": "Tea & \u8336 <1> \"q\" 'a'"})"));
    // The attribute lists are compared in order, so this also fixes the order in which the
    // attributes are written.
    const std::vector<Node> expected{
        {"text", {{"align", "R"}, {"chfont", "NL"}, {"bold", "TRUE"}}, t},
        {"barcode", {{"width", "2"}, {"height", "64"}}, t},
        {"qrcode", {{"width", "200"}, {"level", "2"}}, t},
    };
    EXPECT_EQ(body, expected);
}

// XML 1.0 has no form at all for most control characters and for U+FFFE and U+FFFF: they are left
// out, and the document stays readable.
TEST(XmlModel, CharactersXmlCannotCarryAreLeftOut) {
    // A styled line, then the same text as a row.
    const std::string tmpl =
        "[" + item("text", R"([{"rule": "{{t}}"}, {"rule": "{{t}}", "style": {"width": "0.5"}}])") + "]";
    const std::string doc = xml(tmpl, R"({"t": "a\u0001b\u001Bc\td\ufffee\uffff\u00e9"})");
    // The row is measured before the characters are dropped: eight ASCII characters, the two
    // controls and the tab among them, at one column, and U+FFFE, U+FFFF and the accented letter
    // at two, make 14. Hence 10 spaces in a cell of 24, although fewer characters remain.
    EXPECT_EQ(doc, kHead + "<text>abc\tde\xC3\xA9</text>\n" + plain("abc\tde\xC3\xA9" + sp(24 - 14)) + kTail);
    const std::vector<Node> body = xmlcheck::body(doc);
    // Stops the test if an element is missing, so that body[0] is not read from an empty list.
    ASSERT_EQ(body.size(), 2u);
    EXPECT_EQ(body[0].text, "abc\tde\xC3\xA9");
}

TEST(XmlModel, SampleReceiptIsWellFormed) {
    // Binary mode keeps the bytes as stored. A file that cannot be opened reads as an empty
    // string, and empty data gives no document, so the checks below fail instead of passing
    // unnoticed.
    auto read = [](const std::string &name) {
        std::ifstream in(std::string(TEST_SOURCE_DIR) + "/examples/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string doc = xml(read("receipt-template.json"), read("receipt-data.json"));
    const std::vector<Node> body = xmlcheck::body(doc);
    // front() on an empty list is undefined, so the test must end here if nothing was read.
    ASSERT_FALSE(body.empty());
    // Only the first element is compared; the rest of the receipt may change as long as it parses.
    EXPECT_EQ(body.front(), (Node{"text",
                                  {{"align", "C"}, {"chfont", "L"}, {"bold", "TRUE"}},
                                  "\xE8\x80\x81\xE8\xA1\x97\xE8\x8C\xB6\xE9\xA6\x86 Old Street Tea"}));
}

}  // namespace

namespace {

// Texts side by side in character data, each cut anywhere, add at least their floors: a neighbour
// may complete U+FFFE or U+FFFF, and such a character goes.
TEST(XmlCharDataFloor, NeverPassesWhatTheTextsAddTogether) {
    // The fixed seed gives the same sequence on every run, so a failing round can be repeated.
    std::mt19937 rng(3109);
    // The single bytes EF, BF and BE are here to meet across a cut: added one after another they
    // form U+FFFE, which is then dropped from the joined text. The number of entries must match
    // the 14 used when a piece is picked; a larger number there would read past the array.
    const std::string pool[] = {"a",
                                "&",
                                "<",
                                ">",
                                "\x01",
                                "\t",
                                "\xEF",
                                "\xBF",
                                "\xBE",
                                "\xEF\xBF\xBE",
                                "\xEF\xBF\xBF",
                                "\xE4\xB8\xAD",
                                "\xEF\xBC\x81",
                                " "};
    for (int round = 0; round < 5000; ++round) {
        std::string joined;
        // The floor gathers state from one add to the next, so each round needs a new one.
        XmlCharDataFloor floor;
        // Between 0 and 9 pieces, so the empty text is covered too.
        for (int k = static_cast<int>(rng() % 10); k > 0; --k) {
            const std::string &piece = pool[rng() % 14];
            floor.add(piece.data(), piece.size());
            joined += piece;
        }
        // Only an upper limit is checked. Before the next piece is known, bytes at a cut may yet
        // be dropped, so the floor may stay below the real size but must not pass it.
        ASSERT_LE(floor.finish(), xmlCharDataSize(joined)) << ::testing::PrintToString(joined);
    }
    // Bytes that no neighbour can change count with what they become.
    const std::string plain = "a&b<c>\xE4\xB8\xAD";
    XmlCharDataFloor floor;
    floor.add(plain.data(), plain.size());
    // Equality is required here, so a floor that merely returned zero would fail. The escaped text
    // is 1 + 5 + 1 + 4 + 1 + 4 + 3 = 19 bytes long.
    EXPECT_EQ(floor.finish(), xmlCharDataSize(plain));
}

}  // namespace
