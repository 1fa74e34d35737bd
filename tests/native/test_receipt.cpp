// The ESC/POS receipt generator: the template walk and what each item prints. Expected bytes are
// put together from the documented command bytes; only raster images (barcode, QR code, picture)
// are taken from their builders, which have tests of their own.
#include "escpos/escpos.h"
#include "template/receipt.h"

#include <gtest/gtest.h>

#include "tests/native/support.h"
#include <pthread.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::string kInit("\x1B\x40", 2);
const std::string kCut("\x1D\x56\x42\x00", 4);
const std::string kPlainPiece("\x1D\x21\x00\x1B\x45\x00", 6);  // GS ! 0, ESC E 0 before a row piece

struct Result {
    bool ok;
    std::string bytes;
    int len;
};

Result generate(const std::string &tmpl, const std::string &data, int paperWidth = 80,
                const std::vector<uint8_t> *picture = nullptr, int threshold = 150) {
    int len = -7;
    uint8_t *out = generateWithTemplate(tmpl, data, paperWidth, picture ? picture->data() : nullptr,
                                        picture ? static_cast<int>(picture->size()) : 0, threshold, len);
    if (!out) return {false, "", len};
    std::string bytes(reinterpret_cast<char *>(out), static_cast<size_t>(len));
    std::free(out);
    return {true, bytes, len};
}

// The items' bytes alone, between the initialisation and the cut.
std::string body(const std::string &tmpl, const std::string &data, int paperWidth = 80) {
    Result r = generate(tmpl, data, paperWidth);
    EXPECT_TRUE(r.ok);
    if (r.bytes.size() < 6 || r.bytes.compare(0, 2, kInit) != 0 || r.bytes.compare(r.bytes.size() - 4, 4, kCut) != 0) {
        ADD_FAILURE() << "not framed by ESC @ ... GS V 66 0";
        return "";
    }
    return r.bytes.substr(2, r.bytes.size() - 6);
}

std::string separator(int chars) {
    return std::string("\x1B\x61\x00\x1D\x21\x00\x1B\x21\x00", 9) + std::string(chars, '-') + "\n";
}

// A left-aligned, unstyled full-width line.
std::string plainLine(const std::string &text) {
    return std::string("\x1B\x61\x00\x1D\x21\x00\x1B\x45\x00", 9) + text + "\n";
}

// An unstyled, left-aligned row piece of W columns holding ASCII text that fits.
std::string piece(const std::string &text, int w) { return kPlainPiece + text + std::string(w - text.size(), ' '); }

std::string feed(int n) { return std::string("\x1B\x64", 2) + static_cast<char>(n & 0xFF); }

std::string builder(uint8_t *bytes, const int &len) {
    std::unique_ptr<uint8_t[]> owned(bytes);
    return bytes ? std::string(reinterpret_cast<char *>(bytes), static_cast<size_t>(len)) : std::string();
}

std::string align(int n) {
    int len = 0;
    return builder(EscPos::align(n, len), len);
}

TEST(Receipt, EmptyTemplateIsInitialisationAndCut) {
    Result r = generate("[]", "{}");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.bytes, kInit + kCut);
    EXPECT_EQ(r.len, 6);
}

TEST(Receipt, DataThatIsNoObjectGivesNothing) {
    for (const char *data : {"[]", "null", "", "{", "x", "\"s\"", "12"}) {
        Result r = generate("[]", data);
        EXPECT_FALSE(r.ok) << data;
        EXPECT_EQ(r.len, -7) << "outLen written for " << data;
    }
}

TEST(Receipt, TemplateThatIsNoArrayRendersNoItems) {
    for (const char *tmpl : {"{}", "{\"type\":\"separator\"}", "[", "", "7"})
        EXPECT_EQ(generate(tmpl, "{}").bytes, kInit + kCut) << tmpl;
}

TEST(Receipt, IgnoredItems) {
    const char *tmpl = R"([1, "separator", {}, {"type": 5}, {"type": "Separator"}, {"type": "picture"},
        {"type": "text"}, {"type": "text", "elements": []}, {"type": "barcode"}, {"type": "newline"}])";
    EXPECT_EQ(body(tmpl, "{}"), "");
}

TEST(Receipt, NewlineCounts) {
    struct Case {
        const char *elements;
        std::string expected;
    } cases[] = {
        {R"([{"rule": "3"}])", feed(3)},      {R"([{"rule": ""}])", feed(0)},
        {R"([{"rule": "abc"}])", feed(0)},    {R"([{"rule": "2x"}])", feed(2)},
        {R"([{"rule": "300"}])", feed(0x2C)}, {R"([])", feed(0)},
        {R"([{"key": "7"}])", feed(0)},       {R"([{"rule": " -1"}])", feed(-1)},
        {R"({"rule": "3"})", feed(0)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(body(std::string(R"([{"type": "newline", "elements": )") + c.elements + "}]", "{}"), c.expected)
            << c.elements;
}

TEST(Receipt, SeparatorFollowsThePaperWidth) {
    EXPECT_EQ(body(R"([{"type": "separator"}])", "{}", 58), separator(32));
    EXPECT_EQ(body(R"([{"type": "separator"}])", "{}", 80), separator(48));
    EXPECT_EQ(body(R"([{"type": "separator"}])", "{}", 0), separator(48));
    EXPECT_EQ(separator(32).size(), 42u);
}

TEST(Receipt, QrCodesAndBarcodesAreCentredUnlessRight) {
    int len = 0;
    const std::string qr = builder(EscPos::qrCode("hello", len), len);
    ASSERT_FALSE(qr.empty());
    for (const char *style : {R"({"textAlign": "center"})", R"({})", R"({"textAlign": "left"})", R"({"textAlign": "Right"})"})
        EXPECT_EQ(body(std::string(R"([{"type": "qrcode", "elements": [{"rule": "hello", "style": )") + style + "}]}]", "{}"),
                  align(1) + qr)
            << style;
    EXPECT_EQ(body(R"([{"type": "qrcode", "elements": [{"rule": "hello", "style": {"textAlign": "right"}}]}])", "{}"),
              align(2) + qr);

    len = 0;
    const std::string bar = builder(EscPos::barcode("12345", len), len);
    ASSERT_FALSE(bar.empty());
    EXPECT_EQ(body(R"([{"type": "barcode", "elements": [{"key": "code"}, {"rule": "ignored"}]}])", R"({"code": "12345"})"),
              align(1) + bar);
    // An empty text prints nothing, not even the alignment.
    EXPECT_EQ(body(R"([{"type": "barcode", "elements": [{"key": "code"}]}])", R"({"code": ""})"), "");
    EXPECT_EQ(body(R"([{"type": "qrcode", "elements": [{"key": "missing"}]}])", "{}"), "");
    // A text too long for any QR code prints nothing, and the rest of the receipt follows.
    const std::string tooLong(8000, 'x');
    EXPECT_EQ(body(R"([{"type": "qrcode", "elements": [{"key": "t"}]}, {"type": "separator"}])",
                   R"({"t": ")" + tooLong + "\"}", 58),
              separator(32));
    // The item's key names the group the text is read from.
    EXPECT_EQ(body(R"([{"type": "qrcode", "key": "order", "elements": [{"rule": "{{id}}"}]}])",
                   R"({"id": "outer", "order": {"id": "hello"}})"),
              align(1) + qr);
}

TEST(Receipt, SingleElementTextItems) {
    EXPECT_EQ(body(R"([{"type": "text", "elements": [{"rule": "{{name}}"}]}])", R"({"name": "Tea"})"), plainLine("Tea"));
    EXPECT_EQ(body(R"([{"type": "text", "elements": [{"rule": "{{name}}"}]}])", R"({"name": ""})"), "");
    // A lone element is a line whatever its width, and its rule is not special.
    EXPECT_EQ(body(R"([{"type": "text", "elements": [{"rule": "<<separator>>", "style": {"width": "30%"}}]}])", "{}"),
              plainLine("<<separator>>"));
    // Styled: centre, large, bold.
    EXPECT_EQ(body(R"([{"type": "text", "elements": [{"rule": "Total",
                  "style": {"textAlign": "center", "fontSize": "large", "fontWeight": "bold"}}]}])", "{}"),
              std::string("\x1B\x61\x01\x1D\x21\x11\x1B\x45\x0F" "Total\n", 15));
    // Text goes out in GBK.
    EXPECT_EQ(body(R"([{"type": "text", "elements": [{"key": "n"}]}])", R"({"n": "中"})"), plainLine("\xD6\xD0"));
}

TEST(Receipt, MultiElementTextPrintsOnlyWhenSomethingIsPrinted) {
    const char *tmpl = R"([{"type": "text", "elements": [
        {"rule": "<<separator>>", "style": {"width": "100%"}},
        {"rule": "{{remark}}", "style": {"width": "100%"}},
        {"rule": "<<newline>>", "style": {"width": "1"}}]}])";
    EXPECT_EQ(body(tmpl, R"({"remark": "x"})", 58), separator(32) + plainLine("x") + feed(1));
    EXPECT_EQ(body(tmpl, R"({"remark": ""})", 58), "");
    EXPECT_EQ(body(tmpl, R"({"remark": 5})", 58), "");
}

TEST(Receipt, TextItemKeyScopesItsRowsAndLines) {
    const char *tmpl = R"([{"type": "text", "key": "shop", "elements": [
        {"key": "name", "style": {"width": "50%"}}, {"rule": "{{name}}", "style": {"width": "50%"}},
        {"key": "name", "style": {"width": "100%"}}]}])";
    EXPECT_EQ(body(tmpl, R"({"name": "top", "shop": {"name": "Tea"}})", 58),
              piece("Tea", 16) + piece("Tea", 16) + "\n" + plainLine("Tea"));
}

struct GroupingCase {
    const char *name;
    std::vector<std::string> widths;  // "width" texts of the elements a, b, c, ...
    std::string expected;             // at 58 mm paper, 32 characters
};

void PrintTo(const GroupingCase &c, std::ostream *os) { *os << c.name; }

class RowGrouping : public ::testing::TestWithParam<GroupingCase> {};

TEST_P(RowGrouping, ElementsShareLinesWhileTheirWidthsFit) {
    std::string elements;
    char letter = 'a';
    for (const std::string &w : GetParam().widths) {
        if (!elements.empty()) elements += ",";
        elements += std::string(R"({"rule": ")") + letter++ + R"(", "style": {"width": ")" + w + "\"}}";
    }
    EXPECT_EQ(body(R"([{"type": "text", "elements": [)" + elements + "]}]", "{}", 58), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Receipt, RowGrouping,
    ::testing::Values(
        GroupingCase{"halves", {"0.5", "0.5", "0.5", "0.5"},
                     piece("a", 16) + piece("b", 16) + "\n" + piece("c", 16) + piece("d", 16) + "\n"},
        GroupingCase{"overfull", {"0.6", "0.6"}, piece("a", 19) + "\n" + piece("b", 19) + "\n"},
        GroupingCase{"exactFits", {"0.3", "0.7", "0.6", "0.4"},
                     piece("a", 9) + piece("b", 22) + "\n" + piece("c", 19) + piece("d", 12) + "\n"},
        GroupingCase{"fullWidthBetween", {"0.5", "1.0", "0.5"},
                     piece("a", 16) + "\n" + plainLine("b") + piece("c", 16) + "\n"},
        GroupingCase{"widerThanTheLine", {"1.5", "0.5"}, piece("a", 48) + "\n" + piece("b", 16) + "\n"},
        GroupingCase{"wideAfterNarrow", {"0.5", "1.5", "0.5"},
                     piece("a", 16) + "\n" + piece("b", 48) + "\n" + piece("c", 16) + "\n"},
        GroupingCase{"tenTenths",
                     {"10%", "10%", "10%", "10%", "10%", "10%", "10%", "10%", "10%", "10%"},
                     piece("a", 3) + piece("b", 3) + piece("c", 3) + piece("d", 3) + piece("e", 3) + piece("f", 3) +
                         piece("g", 3) + piece("h", 3) + piece("i", 3) + piece("j", 3) + "\n"},
        // Full-width elements after zero-width ones join their row.
        GroupingCase{"zeroThenFull", {"0", "100%"}, piece("b", 32) + "\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Receipt, ElementsWithoutWidthAreLinesOfTheirOwn) {
    EXPECT_EQ(body(R"([{"type": "text", "elements": [{"rule": "a", "style": {"width": "50%"}}, {"rule": "b"},
                  {"rule": "c", "style": {"width": 0.5}}]}])", "{}", 58),
              piece("a", 16) + "\n" + plainLine("b") + plainLine("c"));
}

TEST(Receipt, TableSeparatorsStandBetweenRowsOnly) {
    const std::string data = R"({"rows": [{"n": "A"}, {"n": "B"}, {"n": "C"}]})";
    auto table = [&](const std::string &sep) {
        return body(R"([{"type": "table", "key": "rows", "separator": )" + sep +
                        R"(, "elements": [{"key": "n", "style": {"width": "100%"}}]}])",
                    data, 58);
    };
    const std::string three = plainLine("A") + plainLine("B") + plainLine("C");
    const std::string separated = plainLine("A") + separator(32) + plainLine("B") + separator(32) + plainLine("C");
    EXPECT_EQ(table("true"), separated);
    EXPECT_EQ(table("1"), separated);
    EXPECT_EQ(table("-3"), separated);
    for (const char *off : {"false", "0", "\"yes\"", "1.0", "null", "[]"}) EXPECT_EQ(table(off), three) << off;
    // No columns: the separators still come.
    EXPECT_EQ(body(R"([{"type": "table", "key": "rows", "separator": true, "elements": []}])", data, 58),
              separator(32) + separator(32));
}

TEST(Receipt, TablesWithoutRowsPrintNothing) {
    for (const char *data : {R"({})", R"({"rows": []})", R"({"rows": "A"})", R"({"rows": {"n": "A"}})"}) {
        const std::string tmpl = R"([{"type": "table", "key": "rows", "headers": [{"rule": "Item", "style": {"width": "100%"}}],
            "elements": [{"key": "n", "style": {"width": "100%"}}]}, {"type": "separator"}])";
        EXPECT_EQ(body(tmpl, data, 58), separator(32)) << data;
    }
    // No key, or no elements: ignored.
    EXPECT_EQ(body(R"([{"type": "table", "elements": [{"key": "n"}]}])", R"({"": [{"n": "A"}]})"), "");
    EXPECT_EQ(body(R"([{"type": "table", "key": "rows"}])", R"({"rows": [{"n": "A"}]})"), "");
}

TEST(Receipt, TableHeadersAndCells) {
    const char *tmpl = R"([{"type": "table", "key": "rows",
        "headers": [{"rule": "Item {{title}}", "style": {"width": "100%"}}, {"rule": "", "style": {"width": "100%"}},
                    {"rule": "{{bad}}", "style": {"width": "100%"}},
                    {"rule": "N", "style": {"width": "50%"}}, {"rule": "{{title}}", "style": {"width": "50%"}}],
        "elements": [{"key": "name", "style": {"width": "100%"}},
                     {"rule": "q{{qty}}", "style": {"width": "100%"}}]}])";
    const char *data = R"({"title": "list", "bad": 1, "rows": [{"name": "A", "qty": "2"}, {"name": 5, "qty": 3}, "x"]})";
    const std::string expected = plainLine("Item list") + piece("N", 16) + piece("list", 16) + "\n" +  // headers once
                                 plainLine("A") + plainLine("q2") +                                      // row 1
                                 // row 2: a number prints nothing; a rule over a number fails to ""
                                 // row 3: a row that is no object has no members, the rule stays
                                 plainLine("q{{qty}}");
    EXPECT_EQ(body(tmpl, data, 58), expected);
}

TEST(Receipt, TableColumnsInRows) {
    const char *tmpl = R"([{"type": "table", "key": "rows",
        "elements": [{"key": "name", "style": {"width": "50%"}}, {"key": "qty", "style": {"width": "50%", "textAlign": "right"}}]}])";
    const char *data = R"({"name": "top", "rows": [{"name": "A", "qty": "2"}, {"qty": "3"}]})";
    const std::string right3 = kPlainPiece + std::string(15, ' ') + "3";
    const std::string right2 = kPlainPiece + std::string(15, ' ') + "2";
    EXPECT_EQ(body(tmpl, data, 58), piece("A", 16) + right2 + "\n" + piece("", 16) + right3 + "\n");
}

std::vector<uint8_t> tinyPng() {
    // A 2 x 1 gray PNG: one black, one white pixel (hand-assembled, CRCs from zlib's crc32).
    static const uint8_t png[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
        0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0xC7, 0x1F, 0x10,
        0x97, 0x00, 0x00, 0x00, 0x0B, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x60, 0xF8, 0x0F, 0x00,
        0x01, 0x01, 0x01, 0x00, 0x43, 0x4A, 0x23, 0xC8, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44,
        0xAE, 0x42, 0x60, 0x82};
    return std::vector<uint8_t>(png, png + sizeof png);
}

TEST(Receipt, PictureIsCentredBeforeTheCut) {
    const std::vector<uint8_t> png = tinyPng();
    int len = 0;
    const std::string raster = builder(EscPos::image(EscPos::loadImageFromMemory(png.data(), static_cast<int>(png.size()), 150), len), len);
    ASSERT_FALSE(raster.empty()) << "the test picture must decode";
    EXPECT_EQ(generate("[]", "{}", 80, &png).bytes, kInit + align(1) + raster + kCut);

    const std::vector<uint8_t> junk = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'};
    EXPECT_EQ(generate("[]", "{}", 80, &junk).bytes, kInit + align(1) + kCut);

    const std::vector<uint8_t> none;
    EXPECT_EQ(generate("[]", "{}", 80, &none).bytes, kInit + kCut);
}

TEST(Receipt, AByteOrderMarkAheadOfTheTextsIsSkipped) {
    const std::string bom = "\xEF\xBB\xBF";
    // Alternately with and without the mark, through the template cache.
    for (const std::string &tmpl : {bom + R"([{"type":"separator"}])", std::string(R"([{"type":"separator"}])"),
                                    bom + R"([{"type":"separator"}])"}) {
        EXPECT_EQ(generate(tmpl, "{}", 58).bytes, kInit + separator(32) + kCut);
        EXPECT_EQ(generate(tmpl, bom + "{}", 58).bytes, kInit + separator(32) + kCut);
    }
}

TEST(Receipt, OutputPastTheFirstBlockKeepsEveryByte) {
    std::string tmpl = "[";
    for (int i = 0; i < 30; ++i) tmpl += std::string(i ? "," : "") + R"({"type": "separator"})";
    tmpl += "]";
    Result r = generate(tmpl, "{}", 80);
    ASSERT_TRUE(r.ok);
    std::string expected = kInit;
    for (int i = 0; i < 30; ++i) expected += separator(48);
    expected += kCut;
    EXPECT_EQ(r.len, 1746);
    EXPECT_EQ(r.bytes, expected);
}

// Runs `body` on a thread with a 4 MiB stack, so that a parser that recursed per nesting level
// would crash here whatever the main thread's stack limit is.
void onSmallStack(void (*body)()) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 4u << 20), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void *arg) -> void * {
                      reinterpret_cast<void (*)()>(arg)();
                      return nullptr;
                  },
                  reinterpret_cast<void *>(body)),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

TEST(Receipt, DeepNestingParsesWithoutRecursion) {
    onSmallStack([] {
        const size_t depth = 1000000;
        const std::string open(depth, '['), close(depth, ']');
        // A template whose only item is a nested array: no item is an object, nothing prints.
        EXPECT_EQ(generate(open + close, "{}").bytes, kInit + kCut);
        // A deeply nested unclosed template is invalid: no items.
        EXPECT_EQ(generate(open, "{}").bytes, kInit + kCut);
        // A data object with a deeply nested member is still an object.
        EXPECT_EQ(generate("[]", R"({"a":)" + open + close + "}").bytes, kInit + kCut);
        EXPECT_FALSE(generate("[]", open + close).ok);
        std::string objects;
        for (size_t i = 0; i < depth / 4; ++i) objects += R"({"a":)";
        EXPECT_FALSE(generate("[]", objects).ok);
    });
}

// Memory that runs out inside the engine gives no receipt rather than an exception that would end
// the host: a 3 MB table whose rows print 116 MB of separators, under a 64 MB cap.
TEST(Receipt, RunningOutOfMemoryGivesNoReceipt) {
    if (testsupport::kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer does not run under an address-space limit";
    std::string data = R"({"rows": [{})";
    for (int i = 1; i < 1000000; ++i) data += ",{}";
    data += "]}";
    const std::string tmpl = R"([{"type": "table", "key": "rows", "separator": true,
        "elements": [{"rule": "<<separator>>", "style": {"width": "100%"}}]}])";
    EXPECT_EXIT(
        {
            if (!testsupport::limitAddressSpace(64u << 20)) std::_Exit(11);
            int len = -7;
            uint8_t *out = generateWithTemplate(tmpl, data, 80, nullptr, 0, 150, len);
            std::_Exit(out == nullptr && len == -7 ? 0 : 12);
        },
        testing::ExitedWithCode(0), "");
}

// The texts are parsed in place, in a copy; what the parser accepts and the strings it gives are
// those of parsing the text as given, zero bytes and escapes included.
TEST(Receipt, DataTextsReadInPlaceAsWhenCopied) {
    const std::string line = R"([{"type":"text","elements":[{"key":"a"}]}])";
    struct Case {
        std::string data;
        const char *text;  // null: the data text is refused
    };
    const Case cases[] = {
        {std::string("{\"a\":\"x\"}\0junk", 14), "x"},   // the text ends at a zero byte
        {std::string("{\"a\":\"x\0y\"}", 11), nullptr},  // a raw zero byte inside a string
        {R"({"a":"\u4e2d\"\\\/\t"})", "\xD6\xD0\"\\/\t"},
        {R"({"a":"x\u0000y"})", "x"},       // a string's text ends at its first zero
        {R"({"a":"\ud83d\ude00b"})", "b"},  // decoded to four UTF-8 bytes, which GBK drops
        {R"({"a":"\ud83d"})", nullptr},
        {"{\"a\":\"x\"} x", nullptr},
        {"", nullptr},
        {"\xEF\xBB\xBF{\"a\":\"x\"}", "x"},  // a byte order mark ahead of the text
        {"\xEF\xBB\xBF\xEF\xBB\xBF{\"a\":\"x\"}", nullptr},
        {" \xEF\xBB\xBF{\"a\":\"x\"}", nullptr},
    };
    for (const Case &c : cases) {
        Result r = generate(line, c.data);
        if (!c.text) {
            EXPECT_FALSE(r.ok) << c.data;
            continue;
        }
        ASSERT_TRUE(r.ok) << c.data;
        EXPECT_EQ(r.bytes, kInit + plainLine(c.text) + kCut) << c.data;
    }
}

}  // namespace
