// The template walk against an output with little room: what an item collects before it is
// emitted stays within what the output can take, and only what could be emitted ends the walk.
#include "template/walk.h"

#include <gtest/gtest.h>

#include "tests/native/support.h"

#include <string>
#include <vector>

namespace {

using testsupport::parse;

// Writes each output as a short tag; refuses, as a bounded output does, a line or row longer
// than the limit the walk gives it. Counts the texts it is asked for.
struct SmallSink {
    explicit SmallSink(size_t capacity) : capacity(capacity) {}

    size_t capacity;
    std::string out;
    bool refused = false;
    int pieces = 0;

    std::string refuseBeyond(std::string piece, size_t limit) {
        ++pieces;
        if (piece.size() <= limit) return piece;
        refused = true;
        return std::string();
    }
    std::string styledLine(const FilledText &text, const ElementStyle &, size_t limit) {
        return refuseBeyond("L" + text.str() + ";", limit);
    }
    std::string separatorLine() { return "-;"; }
    std::string newlineElement() { return "n;"; }
    std::string feedLines(int n, size_t) { return "f" + std::to_string(n) + ";"; }
    std::string row(const rapidjson::Value &data, const std::string &group, const std::vector<Element> &row,
                    size_t limit) {
        std::string text;
        for (const Element &e : row) text += parseRuleText(e.rule, group, e, data);
        return refuseBeyond("R" + text + ";", limit);
    }
    std::string barcode(const FilledText &text, int, size_t) { return "B" + text.str() + ";"; }
    std::string qrCode(const FilledText &text, int, size_t) { return "Q" + text.str() + ";"; }
    size_t room() const { return refused ? 0 : capacity - out.size(); }
    bool tooLong() const { return refused; }
    bool emit(const std::string &bytes) {
        if (refused || bytes.size() > room()) return false;
        out += bytes;
        return true;
    }
};

std::string separators(int n) {
    std::string list;
    for (int i = 0; i < n; ++i) list += R"({"rule":"<<separator>>"},)";
    return list;
}

TEST(WalkRoom, ATextItemFailsOnlyWhenWhatDidNotFitWouldHavePrinted) {
    const auto data = parse(R"({"t":"text","e":""})");
    struct Case {
        const char *name;
        std::string elements;
        size_t capacity;
        bool ok;
        std::string out;
    };
    const Case cases[] = {
        // 100 bytes of separators: the item prints nothing, so nothing had to fit.
        {"separators alone", separators(50) + R"({"key":"e"})", 20, true, "f1;"},
        {"separators and a text", separators(50) + R"({"key":"t"})", 20, false, "f1;"},
        {"everything fits", separators(2) + R"({"key":"t"})", 20, true, "f1;-;-;Ltext;"},
        // The line is handed the room that the separators before it left.
        {"a line past what is left", separators(6) + R"({"key":"t"})", 20, false, "f1;"},
        {"a row past what is left", separators(6) + R"({"key":"t","style":{"width":"0.5"}})", 20, false, "f1;"},
    };
    for (const Case &c : cases) {
        SmallSink sink(c.capacity);
        const auto items =
            parse(R"([{"type":"newline","elements":[{"rule":"1"}]},{"type":"text","elements":[)" + c.elements + "]}]");
        EXPECT_EQ(walkTemplate(sink, items, data), c.ok) << c.name;
        EXPECT_EQ(sink.out, c.out) << c.name;
    }
}

TEST(WalkRoom, ATableStopsOnceItsBytesCannotFit) {
    std::string rows;
    for (int i = 0; i < 1000; ++i) rows += std::string(i ? "," : "") + R"({"a":"x"})";
    const auto data = parse(R"({"rows":[)" + rows + "]}");
    const auto items =
        parse(R"([{"type":"table","key":"rows","separator":true,"elements":[{"key":"a"},{"key":"a"}]}])");
    SmallSink sink(100);
    EXPECT_FALSE(walkTemplate(sink, items, data));
    EXPECT_EQ(sink.out, "");
    // Rows of 8 bytes: the rest of the thousand rows are never laid out.
    EXPECT_LT(sink.pieces, 40);

    SmallSink roomy(size_t{1} << 20);
    EXPECT_TRUE(walkTemplate(roomy, items, data));
    EXPECT_EQ(roomy.out.size(), 1000 * 6 + 999 * 2u);
}

}  // namespace
