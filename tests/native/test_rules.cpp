#include "encoding/code128.h"
#include "encoding/gbk.h"
#include "template/markup.h"
#include "template/receipt.h"
#include "template/rules.h"
#include "template/width.h"
#include "template/xml_text.h"

#include <gtest/gtest.h>

#include "tests/native/support.h"
#include <rapidjson/document.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <random>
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

// The rule operations as first written, one character at a time, with a linear member search:
// the fast ones must give the same texts and the same failures.
namespace reference {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

size_t placeholderAt(const std::string &text, size_t pos) {
    const size_t n = text.size();
    if (pos + 1 >= n || text[pos] != '{' || text[pos + 1] != '{') return 0;
    size_t end = pos + 2;
    while (end < n && isLetter(text[end])) ++end;
    if (end == pos + 2 || end + 1 >= n || text[end] != '}' || text[end + 1] != '}') return 0;
    return end + 2 - pos;
}

std::pair<std::string, std::vector<std::string>> split(const std::string &rule) {
    std::pair<std::string, std::vector<std::string>> result;
    size_t pos = 0;
    while (pos < rule.size()) {
        const size_t length = placeholderAt(rule, pos);
        if (length == 0) {
            result.first.push_back(rule[pos++]);
            continue;
        }
        result.first.append("%s");
        result.second.emplace_back(rule, pos + 2, length - 4);
        pos += length;
    }
    return result;
}

const rapidjson::Value *member(const rapidjson::Value &object, const std::string &name) {
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it)
        if (std::string(it->name.GetString(), it->name.GetStringLength()) == name) return &it->value;
    return nullptr;
}

// The filled text, or nullopt where parseRuleStr must throw.
std::optional<std::string> fill(const std::string &rule, const rapidjson::Value &value) {
    if (!value.IsObject()) return rule;
    const auto parts = split(rule);
    const std::string &format = parts.first;
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 >= format.size() || format[i + 1] != 's' || next == parts.second.size()) {
            out.push_back(format[i]);
            continue;
        }
        const std::string &name = parts.second[next++];
        const rapidjson::Value *m = member(value, name);
        if (m == nullptr)
            out.append("{{").append(name).append("}}");
        else if (m->IsString())
            out.append(m->GetString());
        else
            return std::nullopt;
        ++i;
    }
    return out;
}

}  // namespace reference

std::optional<std::string> fastFill(const std::string &rule, const rapidjson::Value &value) {
    try {
        return parseRuleStr(rule, value);
    } catch (const RuleError &) {
        return std::nullopt;
    }
}

// Data objects with and without the index: a few members, and more than the index threshold,
// with repeated names (the first counts), a name holding a zero byte and non-string members.
std::string dataText(bool large) {
    std::string data = R"({"a":"A","b":"B%s","ab":"{{a}}","a":"second","n":5,"x\u0000y":"nul","":"empty")";
    if (large)
        for (int i = 0; i < 40; ++i)
            data += ",\"m" + std::string(1, static_cast<char>('a' + i % 26)) + std::to_string(i) + "\":\"v\"";
    data += R"(,"b":"late","z":"Z"})";
    return data;
}

TEST(RuleDifferential, RandomRulesFillAsTheFormatWalkDoes) {
    std::mt19937 rng(3102);
    const std::vector<std::string> pieces = {
        "{{a}}", "{{b}}", "{{ab}}", "{{n}}", "{{z}}", "{{q}}", "{{ma0}}",      "{{",  "}}",  "{",  "}",   "%",  "s",
        "%s",    "a",     "b",      "1",     "_",     " ",     "\xE4\xB8\xAD", "{{{", "}}}", "%%", "{{a", "b}}"};
    for (bool large : {false, true}) {
        const auto doc = parse(dataText(large));
        for (bool indexed : {false, true}) {
            std::optional<MemberIndexScope> scope;
            if (indexed) scope.emplace();
            for (int round = 0; round < 5000; ++round) {
                std::string rule;
                const int count = static_cast<int>(rng() % 12);
                for (int k = 0; k < count; ++k) rule += pieces[rng() % pieces.size()];
                ASSERT_EQ(fastFill(rule, doc), reference::fill(rule, doc))
                    << rule << (large ? " (large object)" : "") << (indexed ? " (indexed)" : "");
                ASSERT_EQ(getRuleStrAndElements(rule), reference::split(rule)) << rule;
            }
        }
    }
}

TEST(MemberIndex, FindsWhatTheLinearSearchFinds) {
    const auto doc = parse(dataText(true));
    ASSERT_GE(doc.MemberCount(), 40u);
    const std::vector<std::string> names = {"a",   "b", "ab", "n",      std::string("x\0y", 3), "", "z",
                                            "ma0", "x", "A",  "missing"};
    for (bool indexed : {false, true}) {
        std::optional<MemberIndexScope> scope;
        if (indexed) scope.emplace();
        for (const std::string &name : names) EXPECT_EQ(findMember(doc, name), reference::member(doc, name)) << name;
        // Nested scopes share the outer one's index; leaving the inner one keeps it.
        {
            MemberIndexScope inner;
            EXPECT_EQ(findMember(doc, "b"), reference::member(doc, "b"));
        }
        EXPECT_EQ(findMember(doc, "z"), reference::member(doc, "z"));
    }
    EXPECT_EQ(checkStringValue(*findMember(doc, "a")), "A");
}

// The names are letters only, as placeholders need.
std::string letters(char prefix, int i) {
    std::string s(1, prefix);
    do {
        s += static_cast<char>('a' + i % 26);
        i /= 26;
    } while (i);
    return s;
}

// 60,000 placeholders that the data lacks, over a data object of 60,000 members: a member search
// per placeholder took over ten seconds.
TEST(MemberIndex, ManyPlaceholdersOverManyMembersStayLinear) {
    const int n = 60000;
    std::string data = "{", rule, expected;
    for (int i = 0; i < n; ++i) {
        data += (i ? ",\"" : "\"") + letters('m', i) + "\":\"v\"";
        rule += "{{" + letters('x', i) + "}}";
    }
    data += ",\"found\":\"!\"}";
    rule += "{{found}}";
    const std::string tmpl = R"([{"type":"text","elements":[{"rule":")" + rule + R"("}]}])";
    const auto start = std::chrono::steady_clock::now();
    int len = 0;
    uint8_t *out = generateWithTemplate(tmpl, data, 80, nullptr, 0, 150, len);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_NE(out, nullptr);
    const std::string receipt(reinterpret_cast<char *>(out), static_cast<size_t>(len));
    std::free(out);
    // The missing placeholders print as written, the last one is filled.
    EXPECT_NE(receipt.find(rule.substr(0, rule.size() - 9) + "!\n"), std::string::npos);
    EXPECT_LT(seconds, 1.0);
}

// The children below cap their address space; AddressSanitizer cannot run under such a cap.
class RuleMemoryDeathTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (testsupport::kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space cap";
    }
};

std::string repeated(const std::string &piece, size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// A rule's text is measured before it is built: one longer than any result could hold is refused
// before it is built (a million placeholders over 100 kB would be 100 GB), and a member's
// text counts up to its first zero byte, as it is written.
TEST_F(RuleMemoryDeathTest, ATextLongerThanAnyResultIsRefusedBeforeItIsBuilt) {
    const std::string big(100000, 'n');
    const auto doc = parse(R"({"name":")" + big + R"(","two":")" + std::string(size_t{1} << 21, 'w') +
                           R"(","cut":"ab\u0000)" + big + R"(","n":5})");
    const std::string million = repeated("{{name}}", 1000000);
    EXPECT_EXIT(
        {
            if (!testsupport::limitAddressSpace(256u << 20)) std::_Exit(2);
            auto refused = [&](const std::string &rule) {
                try {
                    parseRuleStr(rule, doc);
                } catch (const RuleTooLong &) {
                    return true;
                } catch (...) {
                }
                return false;
            };
            if (!refused(million)) std::_Exit(3);
            // 1,024 times 2 MiB: one byte more than kMaxRuleText.
            if (!refused(repeated("{{two}}", 1024))) std::_Exit(4);
            // A member that is not a string empties the element wherever it stands, as before.
            try {
                parseRuleStr(million + "{{n}}", doc);
                std::_Exit(5);
            } catch (const RuleError &) {
            } catch (...) {
                std::_Exit(6);
            }
            if (parseRuleStr(repeated("{{cut}}", 1000000), doc) != repeated("ab", 1000000)) std::_Exit(7);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Memory that runs out while a rule is filled ends the call, as it does anywhere else in it: no
// receipt, the empty markup and the empty XML model, not a result without that element. 100 MB
// of text under a 32 MB cap, in a text line, in a row and in a table's cell.
TEST_F(RuleMemoryDeathTest, RunningOutInsideARuleFailsTheWholeCall) {
    const std::string name(1u << 20, 'n');
    const std::string data = R"({"name":")" + name + R"(","rows":[{"name":")" + name + R"("}]})";
    const std::string rule = repeated("{{name}}", 100);
    const std::string total = R"({"type":"text","elements":[{"rule":"TOTAL 9.90"}]})";
    const std::string half = R"(,"style":{"width":"50%"}})";
    const std::string items[] = {
        R"({"type":"text","elements":[{"rule":")" + rule + R"("}]})",
        R"({"type":"text","elements":[{"rule":")" + rule + "\"" + half + R"(,{"rule":"x")" + half + "]}",
        R"({"type":"table","key":"rows","elements":[{"rule":")" + rule + R"("}]})",
    };
    for (const std::string &item : items) {
        const std::string tmpl = "[" + total + "," + item + "]";
        EXPECT_EXIT(
            {
                if (!testsupport::limitAddressSpace(32u << 20)) std::_Exit(2);
                int len = -7;
                uint8_t *out = generateWithTemplate(tmpl, data, 80, nullptr, 0, 150, len);
                if (out || len != -7) std::_Exit(3);
                if (!generateWifiCommandsWithTemplate(tmpl, data, 80, 0).empty()) std::_Exit(4);
                if (!generateWifiCommandsWithTemplate(tmpl, data, 80, -1).empty()) std::_Exit(5);
                // The engine goes on.
                out = generateWithTemplate("[" + total + "]", data, 80, nullptr, 0, 150, len);
                const bool fine = out && len == 26;
                std::free(out);
                std::_Exit(fine ? 0 : 6);
            },
            ::testing::ExitedWithCode(0), "")
            << item.substr(0, 60);
    }
}

// A placeholder that repeats a member is counted once for all its repeats, where no character
// runs across them; the counts are those of the built text, and a count stops only past its cap.
TEST(FilledText, CountsOfRepeatedMembersAreThoseOfTheBuiltText) {
    const auto doc = parse(R"({"a":"ab","zh":"\u4e2d","cut":"\u4e2d\u6587[FNC1] ","f":"[FNC","g":"1]&<","e":""})");
    const std::string rules[] = {"{{a}}{{a}}{{a}}",
                                 "{{zh}}{{zh}}{{zh}}{{zh}}",
                                 "x{{cut}}{{cut}}{{cut}}y",
                                 "{{f}}{{g}}{{f}}{{g}}",
                                 "{{f}}{{f}}{{g}}{{g}}",
                                 "{{e}}{{e}}{{a}}{{e}}",
                                 "plain",
                                 "{{missing}}{{missing}}%s"};
    for (const std::string &rule : rules) {
        const FilledText filled = fillRule(rule, doc);
        const std::string text = filled.str();
        ASSERT_EQ(text, parseRuleStr(rule, doc));
        EXPECT_EQ(filled.size(), text.size());
        // The XML floor is exact here: no text holds a control character or a byte of U+FFFE.
        std::string built;
        appendUtf8AsGbk(built, text.data(), text.size());
        Code128TextLength code128;
        code128.add(text.data(), text.size());
        const size_t expected[] = {built.size(), static_cast<size_t>(asciiCountFromUtf8(text)), code128.finish(),
                                   xmlCharDataSize(text)};
        for (size_t cap : {size_t{0}, size_t{3}, size_t{1000}}) {
            GbkLength gbk;
            Utf8ColumnCount columns;
            Code128TextLength gs1;
            XmlCharDataFloor xml;
            const size_t got[] = {countUpTo(filled, gbk, cap), countUpTo(filled, columns, cap),
                                  countUpTo(filled, gs1, cap), countUpTo(filled, xml, cap)};
            for (int k = 0; k < 4; ++k) {
                if (expected[k] <= cap)
                    EXPECT_EQ(got[k], expected[k]) << rule << " counter " << k;
                else
                    EXPECT_GT(got[k], cap) << rule << " counter " << k;
            }
        }
    }
}

}  // namespace
