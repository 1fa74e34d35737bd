/*
 * Feeds small JSON texts through parse into ElementStyle, Element and Elements and checks which
 * members survive and with which values. The style suites draw their cases from tables that pair a
 * text with its expected outcome, and a seeded random loop holds width parsing to atof. A member
 * of the wrong type is expected to read like an absent one. The last tests cover elementWidth,
 * which works from a built element, and lineChars, which takes a plain paper size.
 */
#include "template/model.h"

#include <gtest/gtest.h>

#include "tests/native/support.h"
#include <rapidjson/document.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <random>
#include <string>

namespace {

using testsupport::parse;

// style is a whole JSON object, not just the width; nullopt in width means that the style must
// hold no width at all, which differs from a width of 0.
struct WidthCase {
    const char *style;
    std::optional<double> width;
};
std::ostream &operator<<(std::ostream &os, const WidthCase &c) { return os << c.style; }

class StyleWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(StyleWidth, ReadsOnlyTextsTheWayAtofDoes) {
    const auto doc = parse(GetParam().style);
    const ElementStyle style(doc);
    // Stops the case on a mismatch, since the dereference below is undefined when the style holds
    // no width.
    ASSERT_EQ(style.width.has_value(), GetParam().width.has_value()) << GetParam().style;
    if (GetParam().width) {
        EXPECT_DOUBLE_EQ(*style.width, *GetParam().width) << GetParam().style;
    }
}

// A JSON number or null gives no width; only a string does. A string is read as far as atof gets,
// then divided by 100 if a percent sign is in it: "50%%" gives 50 / 100 = 0.5, while "1e2x" stops
// at the x and gives 100. Text without a leading number gives 0, not nullopt. Of two width members
// the first wins.
INSTANTIATE_TEST_SUITE_P(
    Texts, StyleWidth,
    ::testing::Values(WidthCase{R"({"width":0.5})", std::nullopt}, WidthCase{R"({"width":1})", std::nullopt},
                      WidthCase{R"({"width":null})", std::nullopt}, WidthCase{R"({})", std::nullopt},
                      WidthCase{R"({"width":"0.5"})", 0.5}, WidthCase{R"({"width":"50%"})", 0.5},
                      WidthCase{R"({"width":"100%"})", 1.0}, WidthCase{R"({"width":"1"})", 1.0},
                      WidthCase{R"({"width":"1.0%"})", 0.01}, WidthCase{R"({"width":"%"})", 0.0},
                      WidthCase{R"({"width":"abc"})", 0.0}, WidthCase{R"({"width":" 25%"})", 0.25},
                      WidthCase{R"({"width":"50%%"})", 0.5}, WidthCase{R"({"width":"2"})", 2.0},
                      WidthCase{R"({"width":"1e2x"})", 100.0}, WidthCase{R"({"width":"-50%"})", -0.5},
                      WidthCase{R"({"width":"0x1p3"})", 8.0}, WidthCase{R"({"width":""})", 0.0},
                      // The text ends at its escaped NUL: the "%" after it is never seen.
                      WidthCase{R"({"width":"50\u0000%"})", 50.0},
                      WidthCase{R"({"width":"0.25","width":"75%"})", 0.25}));

TEST(StyleWidth, InfinityTextReadsAsInfinity) {
    const auto doc = parse(R"({"width":"inf"})");
    const ElementStyle style(doc);
    ASSERT_TRUE(style.width.has_value());
    // The tolerance of EXPECT_DOUBLE_EQ would also let the largest finite double pass as infinity.
    EXPECT_TRUE(std::isinf(*style.width));
}

// Widths are read without atof where the text is a plain decimal number; every such text must
// still give atof's value to the last bit, with and without the percent sign.
TEST(StyleWidth, DecimalTextsGiveAtofsValueExactly) {
    // The fixed seed yields the same texts on each run, so a failure can be repeated.
    std::mt19937 random(14);
    // Signs, exponents, points and x land anywhere, so many texts stop being numbers partway. The
    // long run of threes builds more digits than a double can hold exactly.
    const char *const pieces[] = {"0", "1", "5", "9", ".", "e", "E", "-", "+", "x", "00", "125", "3333333333"};
    for (int i = 0; i < 20000; ++i) {
        // The first character is a digit, so a number can be read from each text; "0" followed by
        // "x" and "5" makes the hexadecimal 0x5.
        std::string text(1, static_cast<char>('0' + random() % 10));
        const int n = static_cast<int>(random() % 8);
        for (int k = 0; k < n; ++k) text += pieces[random() % (sizeof pieces / sizeof *pieces)];
        const bool percent = random() % 2;
        // The percent sign goes only into the JSON, not into text. Dividing by 100 matters:
        // multiplying by 0.01 can round to a different last bit.
        const double expected = percent ? std::atof(text.c_str()) / 100 : std::atof(text.c_str());
        const auto doc = parse("{\"width\":\"" + text + (percent ? "%" : "") + "\"}");
        const ElementStyle style(doc);
        ASSERT_TRUE(style.width.has_value()) << text;
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(*style.width)) << text;
        } else {
            // Comparing bytes tells 0.0 from -0.0 and allows no rounding difference.
            EXPECT_EQ(std::memcmp(&*style.width, &expected, sizeof expected), 0)
                << text << (percent ? "%" : "") << ": " << *style.width << " vs " << expected;
        }
    }
}

// fontSize is pasted into the JSON unescaped, so a case must not contain a quote or a backslash.
struct FontCase {
    const char *fontSize;
    bool largeW, largeH;
};
// The quotes make a trailing space visible in the test output.
std::ostream &operator<<(std::ostream &os, const FontCase &c) { return os << '"' << c.fontSize << '"'; }

class StyleFontSize : public ::testing::TestWithParam<FontCase> {};

TEST_P(StyleFontSize, FlagsFollowTheExactText) {
    const std::string json = std::string(R"({"fontSize":")") + GetParam().fontSize + "\"}";
    const auto doc = parse(json);
    const ElementStyle style(doc);
    EXPECT_EQ(style.fontSize, GetParam().fontSize);
    EXPECT_EQ(style.largeW, GetParam().largeW) << json;
    EXPECT_EQ(style.largeH, GetParam().largeH) << json;
}

// Another case, a trailing space or a missing suffix leaves both flags false, though the text
// itself is still kept as given.
INSTANTIATE_TEST_SUITE_P(Texts, StyleFontSize,
                         ::testing::Values(FontCase{"large-w", true, false}, FontCase{"large-h", false, true},
                                           FontCase{"large", false, false}, FontCase{"LARGE-W", false, false},
                                           FontCase{"large-h ", false, false}, FontCase{"", false, false}));

TEST(Style, ReadsTextsAndIntegersOfTheRightTypeOnly) {
    const auto doc = parse(R"({"fontSize":12,"textAlign":"center","fontWeight":"bold","top":3,"left":-7})");
    const ElementStyle style(doc);
    EXPECT_EQ(style.fontSize, "");
    EXPECT_EQ(style.textAlign, "center");
    EXPECT_EQ(style.fontWeight, "bold");
    EXPECT_EQ(style.top, 3);
    EXPECT_EQ(style.left, -7);
    EXPECT_FALSE(style.width.has_value());

    // 1.5 is no integer and 2147483648 is one past INT32_MAX; both must leave the member without a
    // value, neither rounded nor wrapped.
    const auto wrong = parse(R"({"textAlign":true,"fontWeight":null,"top":1.5,"left":2147483648})");
    const ElementStyle other(wrong);
    EXPECT_EQ(other.textAlign, "");
    EXPECT_EQ(other.fontWeight, "");
    EXPECT_FALSE(other.top.has_value());
    EXPECT_FALSE(other.left.has_value());

    // Both ends of the int32_t range still count as valid.
    const auto bounds = parse(R"({"top":-2147483648,"left":2147483647})");
    const ElementStyle edge(bounds);
    EXPECT_EQ(edge.top, INT32_MIN);
    EXPECT_EQ(edge.left, INT32_MAX);
}

TEST(Element, ReadsMembersOfTheRightTypeAndTheFirstOfRepeatedNames) {
    const auto doc = parse(R"({"key":"name","key":"other","rule":"{{a}}","style":{"fontSize":"large-h"}})");
    const Element element(doc);
    EXPECT_EQ(element.key, "name");
    EXPECT_EQ(element.rule, "{{a}}");
    EXPECT_TRUE(element.style.largeH);

    // A style that is not an object leaves the default style in place.
    const auto wrong = parse(R"({"key":5,"rule":null,"style":"bold"})");
    const Element empty(wrong);
    EXPECT_EQ(empty.key, "");
    EXPECT_EQ(empty.rule, "");
    EXPECT_EQ(empty.style.fontSize, "");
    EXPECT_FALSE(empty.style.largeW || empty.style.largeH);
    EXPECT_FALSE(empty.style.width.has_value());
}

TEST(Element, TextsEndAtTheirFirstNul) {
    const auto doc = parse(R"({"key":"ab\u0000cd","rule":"\u0000x","style":{"textAlign":"right\u0000!"}})");
    const Element element(doc);
    EXPECT_EQ(element.key, "ab");
    EXPECT_EQ(element.rule, "");
    EXPECT_EQ(element.style.textAlign, "right");
}

TEST(Elements, ReadsArraysOnlyAndKeepsThePlaceOfNonObjects) {
    // A lone object is refused too, even though it would make a valid Element.
    for (const char *json : {"[]", R"({"key":"a"})", "\"x\"", "null", "3"}) {
        const auto doc = parse(json);
        EXPECT_TRUE(Elements(doc).elements.empty()) << json;
    }
    // The string and the 7 become empty elements, so the object between them stays at index 1.
    const auto doc = parse(R"(["text",{"key":"b","style":{"width":"50%"}},7])");
    const Elements list(doc);
    ASSERT_EQ(list.elements.size(), 3u);
    EXPECT_EQ(list.elements[0].key, "");
    EXPECT_EQ(list.elements[1].key, "b");
    EXPECT_DOUBLE_EQ(list.elements[1].style.width.value_or(-1), 0.5);
    EXPECT_EQ(list.elements[2].key, "");
}

TEST(Elements, OutliveTheirDocument) {
    Elements list;
    {
        const auto doc = parse(R"([{"key":"k","rule":"r","style":{"fontWeight":"bold"}}])");
        // The document dies at the end of this block, so the elements must own their texts.
        list = Elements(doc);
    }
    Elements copy = list;
    // Changing the source after the copy shows that the two lists share no text.
    list.elements[0].key = "changed";
    ASSERT_EQ(copy.elements.size(), 1u);
    EXPECT_EQ(copy.elements[0].key, "k");
    EXPECT_EQ(copy.elements[0].rule, "r");
    EXPECT_EQ(copy.elements[0].style.fontWeight, "bold");
}

TEST(Model, ElementWithoutWidthTakesALineOfItsOwn) {
    EXPECT_DOUBLE_EQ(elementWidth(Element()), 1.0);
    const auto doc = parse(R"({"style":{"width":"25%"}})");
    EXPECT_DOUBLE_EQ(elementWidth(Element(doc)), 0.25);
}

TEST(Model, LineCharsIs32OnlyFor58mmPaper) {
    EXPECT_EQ(lineChars(58), 32);
    // 48 is the fallback for other sizes, zero and negative ones included.
    for (int paper : {57, 80, 0, -58}) EXPECT_EQ(lineChars(paper), 48) << paper;
}

}  // namespace
