#include "template/rules.h"

#include <gtest/gtest.h>

#include "tests/native/support.h"
#include <rapidjson/document.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using testsupport::parse;

struct SplitCase {
    const char *rule;
    const char *format;
    std::vector<std::string> names;
};
std::ostream &operator<<(std::ostream &os, const SplitCase &c) { return os << c.rule; }

class RuleSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(RuleSplit, ReplacesEachPlaceholderAndListsItsName) {
    const auto result = getRuleStrAndElements(GetParam().rule);
    EXPECT_EQ(result.first, GetParam().format);
    EXPECT_EQ(result.second, GetParam().names);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, RuleSplit,
    ::testing::Values(SplitCase{"Total: {{total}}", "Total: %s", {"total"}},
                      SplitCase{"{{a}}{{a}}", "%s%s", {"a", "a"}},
                      SplitCase{"{{AbC}} {{x}}", "%s %s", {"AbC", "x"}},
                      SplitCase{"{{item_no}}", "{{item_no}}", {}}, SplitCase{"{{ a }}", "{{ a }}", {}},
                      SplitCase{"{{a1}}", "{{a1}}", {}}, SplitCase{"{{}}", "{{}}", {}},
                      SplitCase{"{{\xC3\xA9}}", "{{\xC3\xA9}}", {}},
                      SplitCase{"{{{a}}}", "{%s}", {"a"}}, SplitCase{"{{{{a}}}}", "{{%s}}", {"a"}},
                      SplitCase{"{{ab}", "{{ab}", {}}, SplitCase{"{{ab}}}", "%s}", {"ab"}},
                      SplitCase{"{a}}{{b}}", "{a}}%s", {"b"}}, SplitCase{"{{a{{b}}", "{{a%s", {"b"}},
                      SplitCase{"{{a}}b}}", "%sb}}", {"a"}}, SplitCase{"{{a}}{{", "%s{{", {"a"}},
                      SplitCase{"100% {{x}} %d%s", "100% %s %d%s", {"x"}}, SplitCase{"", "", {}},
                      SplitCase{"{{", "{{", {}}, SplitCase{"}}", "}}", {}}));

struct FillCase {
    const char *rule;
    const char *data;
    const char *expected;  // null: the fill fails
};
std::ostream &operator<<(std::ostream &os, const FillCase &c) { return os << c.rule << " with " << c.data; }

class RuleFill : public ::testing::TestWithParam<FillCase> {};

TEST_P(RuleFill, FillsFromStringMembers) {
    const auto doc = parse(GetParam().data);
    if (GetParam().expected == nullptr) {
        EXPECT_THROW(parseRuleStr(GetParam().rule, doc), RuleError);
    } else {
        EXPECT_EQ(parseRuleStr(GetParam().rule, doc), GetParam().expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, RuleFill,
    ::testing::Values(
        FillCase{"Total: {{total}}", R"({"total":"9.90"})", "Total: 9.90"},
        FillCase{"Total: {{total}}", R"({})", "Total: {{total}}"},
        FillCase{"{{a}}{{a}}", R"({"a":"x"})", "xx"}, FillCase{"{{{a}}}", R"({"a":"x"})", "{x}"},
        FillCase{"{{item_no}} {{ a }} {{a1}}", R"({"item_no":"1","a":"2","a1":"3"})", "{{item_no}} {{ a }} {{a1}}"},
        FillCase{"{{Total}}", R"({"total":"1"})", "{{Total}}"},
        FillCase{"50% off, 100%", R"({"a":"x"})", "50% off, 100%"},
        FillCase{"{{a}} %s", R"({"a":"x"})", "x %s"}, FillCase{"%s {{a}}", R"({"a":"x"})", "x %s"},
        FillCase{"%", R"({})", "%"}, FillCase{"a%", R"({})", "a%"},
        FillCase{"{{a}}-{{b}}", R"({"b":"2"})", "{{a}}-2"},
        // Values are not examined again.
        FillCase{"{{a}}", R"({"a":"%s{{b}}","b":"y"})", "%s{{b}}"},
        FillCase{"{{a}}", R"({"a":"x","a":"y"})", "x"}, FillCase{"[{{a}}]", R"({"a":"x\u0000y"})", "[x]"},
        FillCase{"{{a}}", R"({"a":9.9})", nullptr}, FillCase{"{{a}}", R"({"a":null})", nullptr},
        FillCase{"{{a}}", R"({"a":true})", nullptr}, FillCase{"{{a}}", R"({"a":{}})", nullptr},
        FillCase{"{{a}}", R"({"a":["x"]})", nullptr}, FillCase{"{{b}} {{a}}", R"({"a":1,"b":"ok"})", nullptr},
        // No object: the rule comes back whatever the value holds.
        FillCase{"{{a}}", R"("x")", "{{a}}"}, FillCase{"{{a}}", R"(9.9)", "{{a}}"},
        FillCase{"{{a}}", R"(["a"])", "{{a}}"}, FillCase{"{{a}}", R"(null)", "{{a}}"}));

TEST(CheckStringValue, TextOfStringsOnly) {
    const auto doc = parse(R"(["abc", 12.5, null, true, {}, [], "a\u0000b"])");
    const char *expected[] = {"abc", "", "", "", "", "", "a"};
    for (rapidjson::SizeType i = 0; i < doc.Size(); ++i) EXPECT_EQ(checkStringValue(doc[i]), expected[i]) << i;
}

const char *kData = R"({
  "total": "9.90", "num": 9.9, "name": "Tea", "": "empty-name", "str": "plain",
  "row": {"total": "7"},
  "grp": {"name": "Green", "total": "5.00", "bad": 1, "inner": {"total": "1.00"}, "innerStr": "s"}
})";

struct TextCase {
    const char *rule;
    const char *group;
    const char *key;
    const char *expected;
};
std::ostream &operator<<(std::ostream &os, const TextCase &c) {
    return os << "rule '" << c.rule << "' group '" << c.group << "' key '" << c.key << "'";
}

class RuleText : public ::testing::TestWithParam<TextCase> {};

TEST_P(RuleText, ComputesTheElementText) {
    const auto doc = parse(kData);
    Element element;
    element.key = GetParam().key;
    EXPECT_EQ(parseRuleText(GetParam().rule, GetParam().group, element, doc), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, RuleText,
    ::testing::Values(
        // No rule, no group: the key's string member.
        TextCase{"", "", "name", "Tea"}, TextCase{"", "", "missing", ""}, TextCase{"", "", "num", ""},
        TextCase{"", "", "row", ""}, TextCase{"", "", "", "empty-name"},
        // No rule, a group: only the group is consulted.
        TextCase{"", "grp", "name", "Green"}, TextCase{"", "grp", "missing", ""},
        TextCase{"", "grp", "bad", ""}, TextCase{"", "str", "name", ""}, TextCase{"", "nogroup", "name", ""},
        // A rule, no group: filled from the key's member, else from the data itself.
        TextCase{"Total: {{total}}", "", "nokey", "Total: 9.90"},
        TextCase{"Total: {{total}}", "", "row", "Total: 7"},
        TextCase{"Total: {{total}}", "", "str", "Total: {{total}}"},
        TextCase{"Total: {{missing}}", "", "nokey", "Total: {{missing}}"},
        TextCase{"Total: {{num}}", "", "nokey", ""},
        // A rule and a group: filled inside the group when the data has it.
        TextCase{"Total: {{total}}", "grp", "inner", "Total: 1.00"},
        TextCase{"Total: {{total}}", "grp", "nokey", "Total: 5.00"},
        TextCase{"Total: {{total}}", "grp", "innerStr", "Total: {{total}}"},
        TextCase{"{{num}}", "grp", "nokey", "{{num}}"}, TextCase{"{{bad}}", "grp", "nokey", ""},
        TextCase{"Total: {{total}}", "str", "nokey", "Total: {{total}}"},
        TextCase{"Total: {{total}}", "nogroup", "nokey", "Total: 9.90"},
        TextCase{"Total: {{total}}", "nogroup", "row", "Total: 7"},
        TextCase{"{{num}}", "nogroup", "nokey", ""}));

TEST(RuleText, EmptyKeyWithoutEmptyNamedMemberGivesEmptyText) {
    const auto doc = parse(R"({"a":"x"})");
    EXPECT_EQ(parseRuleText("", "", Element(), doc), "");
}

TEST(RuleText, DataThatIsNoObjectHasNoMembers) {
    const auto doc = parse(R"("row as text")");
    Element element;
    element.key = "a";
    EXPECT_EQ(parseRuleText("", "", element, doc), "");
    EXPECT_EQ(parseRuleText("", "g", element, doc), "");
    EXPECT_EQ(parseRuleText("x{{a}}", "", element, doc), "x{{a}}");
    EXPECT_EQ(parseRuleText("x{{a}}", "g", element, doc), "x{{a}}");
}

struct SplitTextCase {
    const char *text;
    const char *delimiters;
    std::vector<std::string> pieces;
};
std::ostream &operator<<(std::ostream &os, const SplitTextCase &c) { return os << c.text; }

class StringSplit : public ::testing::TestWithParam<SplitTextCase> {};

TEST_P(StringSplit, KeepsNonEmptyPieces) {
    const std::string text = GetParam().text;
    EXPECT_EQ(stringSplit(text, GetParam().delimiters), GetParam().pieces);
    EXPECT_EQ(text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Texts, StringSplit,
                         ::testing::Values(SplitTextCase{"a,,b", ",", {"a", "b"}},
                                           SplitTextCase{"abc", ",", {"abc"}}, SplitTextCase{"", ",", {}},
                                           SplitTextCase{",,,", ",", {}}, SplitTextCase{",a,", ",", {"a"}},
                                           SplitTextCase{"a b;c ;d", " ;", {"a", "b", "c", "d"}},
                                           SplitTextCase{"abc", "", {"abc"}}));

// Long texts are compared with EXPECT_TRUE so that a failure does not print 100 kB.
TEST(LongRules, HundredKilobytesScanWithoutTrouble) {
    const size_t size = 100 * 1024;
    const auto doc = parse(R"({"a":"x"})");

    std::string repeated;
    while (repeated.size() < size) repeated += "{{a}}";
    const size_t count = repeated.size() / 5;
    EXPECT_TRUE(parseRuleStr(repeated, doc) == std::string(count, 'x'));
    EXPECT_EQ(getRuleStrAndElements(repeated).second.size(), count);

    const std::string unclosed = "{{" + std::string(size, 'a');
    EXPECT_TRUE(parseRuleStr(unclosed, doc) == unclosed);

    // Only the last two braces belong to the placeholder.
    const std::string braces(size, '{');
    EXPECT_TRUE(parseRuleStr(braces + "a}}", doc) == std::string(size - 2, '{') + "x");

    const std::string percents(size, '%');
    EXPECT_TRUE(parseRuleStr(percents, doc) == percents);
    Element element;
    element.key = "nokey";
    EXPECT_TRUE(parseRuleText(repeated, "", element, doc) == std::string(count, 'x'));
}

}  // namespace
