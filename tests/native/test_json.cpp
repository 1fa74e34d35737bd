// JsonDocument against rapidjson's own Document, and running out of memory while parsing.
#include "support.h"
#include "template/json.h"
#include "template/markup.h"
#include "template/receipt.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <utility>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// A file that cannot be opened gives an empty string, not an error, so tests that depend on a file
// check that its text is not empty.
std::string fileText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Strings of every length around the parser's 16-byte blocks, each with an escape, a CJK character
// or a run of backslashes at another place, and the quote that ends them.
std::vector<std::string> stringTexts() {
    // Gives 40 × 6 × 2 = 480 texts. With n letters ahead of it, the special piece starts at each
    // offset from 0 to 39 of its string, and so crosses the block borders at 16 and 32. The object
    // form also puts it at the end of a name and the start of a value.
    std::vector<std::string> texts;
    for (size_t n = 0; n < 40; ++n) {
        const std::string plain(n, 'a');
        for (const char *inner : {"\\\"", "\\\\", "\\u8336", "\xe8\x8c\xb6", ":,[", "\\n"}) {
            texts.push_back("[\"" + plain + inner + plain + "\"]");
            texts.push_back("{\"" + plain + inner + "\":\"" + inner + plain + "\",\"k\":[1,2]}");
        }
    }
    return texts;
}

// object(2) gives {"m0":[0],"m1":[1]}, and 0 gives {}.
std::string object(int members) {
    std::string s = "{";
    for (int i = 0; i < members; ++i) s += (i ? ",\"m" : "\"m") + std::to_string(i) + "\":[" + std::to_string(i) + "]";
    return s + "}";
}

// The same values in the same order (rapidjson's operator== looks object members up by name, so it
// cannot tell repeated names apart). Iterative: the texts nest 300,000 deep.
bool same(const rapidjson::Value &x, const rapidjson::Value &y) {
    // Holds pointers into both documents, so neither may change during the walk. Children are
    // pushed in pairs and taken from the back; the order of visits does not affect the answer.
    std::vector<std::pair<const rapidjson::Value *, const rapidjson::Value *>> todo{{&x, &y}};
    while (!todo.empty()) {
        // The references are bound to the values in the documents, not to the vector's element, so
        // they stay valid after pop_back.
        const rapidjson::Value &a = *todo.back().first, &b = *todo.back().second;
        todo.pop_back();
        if (a.GetType() != b.GetType()) return false;
        if (a.IsNumber()) {
            // rapidjson records which number types a value fits: 1 fits all four integer types, -1
            // only the signed ones, 1.0 none of them. Equal flags are required before the values
            // are compared.
            if (a.IsInt() != b.IsInt() || a.IsUint() != b.IsUint() || a.IsInt64() != b.IsInt64() ||
                a.IsUint64() != b.IsUint64() || a.IsDouble() != b.IsDouble())
                return false;
            // The sign is checked separately because -0.0 == 0.0 is true. Non-negative integers
            // are read as unsigned, since 18446744073709551615 does not fit a signed 64-bit
            // integer; negative ones take the last branch.
            const bool equal = a.IsDouble() ? a.GetDouble() == b.GetDouble() &&
                                                  std::signbit(a.GetDouble()) == std::signbit(b.GetDouble())
                               : a.IsUint64() ? a.GetUint64() == b.GetUint64()
                                              : a.GetInt64() == b.GetInt64();
            if (!equal) return false;
        } else if (a.IsString()) {
            // Comparing by stored length keeps a zero byte inside a string from hiding what
            // follows it.
            if (std::string(a.GetString(), a.GetStringLength()) != std::string(b.GetString(), b.GetStringLength()))
                return false;
        } else if (a.IsArray()) {
            if (a.Size() != b.Size()) return false;
            for (rapidjson::SizeType i = 0; i < a.Size(); ++i) todo.push_back({&a[i], &b[i]});
        } else if (a.IsObject()) {
            if (a.MemberCount() != b.MemberCount()) return false;
            // One check of the member counts lets a single end test serve both iterators. Names
            // are compared by position, so repeated names and a changed order are noticed.
            for (auto i = a.MemberBegin(), j = b.MemberBegin(); i != a.MemberEnd(); ++i, ++j) {
                todo.push_back({&i->name, &j->name});
                todo.push_back({&i->value, &j->value});
            }
        } else if (a != b) {
            return false;
        }
    }
    return true;
}

TEST(JsonDocument, AcceptsAndBuildsWhatRapidjsonsDocumentDoes) {
    // Texts with a zero byte carry their length, as a plain literal would end there: {"a":"b"} is
    // 9 bytes, and the zero and "trailing" bring it to 18. The nested texts of 300,000 brackets
    // need a parser that does not recurse for each level.
    const std::string texts[] = {
        "{}",
        "[]",
        "",
        "x",
        "{\"a\":1,\"a\":2}",
        std::string("{\"a\":\"b\"}\0trailing", 18),
        std::string("{\"a\":\"b\0c\"}", 11),
        "{\"s\":\"a\\u00e9\\n\\\"\\ud83d\\ude00 long enough to leave the inline form\",\"e\":\"\"}",
        "[0,-0,1.5,-1e308,18446744073709551615,-9223372036854775808,4294967296,true,false,null]",
        "{\"items\":[{\"name\":\"Tea\",\"qty\":\"2\"},{\"name\":\"Cake\"}],\"total\":\"3.50\"}",
        "[1,]",
        "{\"a\":}",
        "\"just a string\"",
        "  {\"nested\":{\"deeper\":{\"deepest\":[[[]]]}}}  ",
        object(1),
        object(16),
        object(17),
        object(25),
        object(1000),
        std::string(300000, '['),
        std::string(300000, '[') + std::string(300000, ']'),
        fileText(std::string(TEST_SOURCE_DIR) + "/examples/receipt-data.json"),
        fileText(std::string(TEST_SOURCE_DIR) + "/examples/receipt-template.json"),
        // A UTF-8 byte order mark ahead of the text, whole or in part, and marks elsewhere.
        "\xEF\xBB\xBF{}",
        "\xEF\xBB\xBF[{\"type\":\"separator\"}]",
        "\xEF\xBB\xBF  {\"a\":\"\xEF\xBB\xBF\"}",
        "\xEF\xBB\xBF",
        "\xEF\xBB\xBF\xEF\xBB\xBF{}",
        " \xEF\xBB\xBF{}",
        "{}\xEF\xBB\xBF",
        "\xEF{}",
        "\xEF\xBB[]",
        "\xBB\xBF[]",
        "\xEF\xBF[]",
        "\xBF\xBB[]",
        "\xEF\xBB\xBF\xBF[]",
        std::string("\xEF\xBB\xBF\0{}", 6),
        "\xEF\xBB\xBF" + fileText(std::string(TEST_SOURCE_DIR) + "/examples/receipt-template.json"),
    };
    std::vector<std::string> all(std::begin(texts), std::end(texts));
    for (const std::string &t : stringTexts()) all.push_back(t);
    for (const std::string &text : all) {
        rapidjson::Document reference;
        // The iterative flag keeps rapidjson's own parser from exhausting the stack on the deep
        // texts.
        reference.Parse<rapidjson::kParseIterativeFlag>(text.c_str(), text.size());
        JsonDocument ours;
        const bool ok = ours.parse(text);
        // Messages show only the first 60 bytes, since the longest bracket text has 600,000.
        const std::string shown = text.substr(0, 60);
        ASSERT_EQ(ok, !reference.HasParseError()) << shown;
        if (ok) {
            EXPECT_TRUE(same(ours.root(), reference)) << shown;
        } else {
            // After a failed parse the root must be null, not a half-built value.
            EXPECT_TRUE(ours.root().IsNull()) << shown;
        }
    }
    // Without this check a missing example would pass unnoticed, because both parsers refuse an
    // empty text alike.
    ASSERT_FALSE(fileText(std::string(TEST_SOURCE_DIR) + "/examples/receipt-data.json").empty());
}

TEST(JsonDocument, AParseReplacesTheEarlierValues) {
    JsonDocument doc;
    ASSERT_TRUE(doc.parse("{\"a\":\"first value, long enough for the pool\"}"));
    ASSERT_TRUE(doc.parse("[\"second\"]"));
    ASSERT_TRUE(doc.root().IsArray());
    EXPECT_STREQ(doc.root()[0].GetString(), "second");
    // A failure also discards the array from the parse before it; the document does not fall back
    // to older values.
    EXPECT_FALSE(doc.parse("{"));
    EXPECT_TRUE(doc.root().IsNull());
}

// The children below cap their address space; AddressSanitizer cannot run under such a cap.
class JsonMemoryDeathTest : public ::testing::Test {
protected:
    // Skipping in SetUp keeps the test body from running, so the huge texts are not built either.
    void SetUp() override {
        if (testsupport::kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space cap";
    }
};

TEST_F(JsonMemoryDeathTest, RunningOutWhileParsingThrowsBadAlloc) {
    // 60 MB of small members: the parse needs far more than the 16 MB left to it.
    std::string text = "[";
    for (int i = 0; i < 6000000; ++i) text += "\"abcdefgh\",";
    text += "0]";
    // The text is built beforehand, outside the cap, so that only the parse can run short. Exit
    // code 2 means the cap was not set, 3 that the parse returned without throwing, and 0 that
    // bad_alloc arrived.
    EXPECT_EXIT(
        {
            if (!testsupport::limitAddressSpace(16 << 20)) std::_Exit(2);
            try {
                JsonDocument doc;
                doc.parse(text);
                std::_Exit(3);
            } catch (const std::bad_alloc &) {
                std::_Exit(0);
            }
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(JsonMemoryDeathTest, AHugeMemberGivesNoReceiptAndTheProcessGoesOn) {
    // The 500 MiB value alone exceeds the 256 MiB limit set in the child.
    const std::string data = "{\"name\":\"" + std::string(500u << 20, 'x') + "\"}";
    const std::string tmpl = R"([{"type":"text","elements":[{"rule":"{{name}}"}]}])";
    // Unlike the bare parse, the generator reports the shortage by a null result and a length of
    // -1, with no exception reaching the caller. Exit code 3 means it did not, and 4 that the
    // small receipt made afterwards in the same process was wrong.
    EXPECT_EXIT(
        {
            if (!testsupport::limitAddressSpace(256u << 20)) std::_Exit(2);
            int len = -1;
            uint8_t *out = generateWithTemplate(tmpl, data, 80, nullptr, 0, 150, len);
            if (out || len != -1) std::_Exit(3);
            // The engine still works afterwards.
            out = generateWithTemplate("[]", "{}", 80, nullptr, 0, 150, len);
            const bool fine = out && len == 6;
            std::free(out);
            std::_Exit(fine ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ParsedTemplate, KeepsTheLastTextAndReplacesItForAnother) {
    const std::string first = R"([{"type":"separator"}])", second = R"([{"type":"newline"}])";
    const auto a = parsedTemplate(first);
    ASSERT_TRUE(a->root().IsArray());
    // Comparing the pointers, not the contents, proves that the second call returned the same
    // document rather than an equal one.
    EXPECT_EQ(parsedTemplate(first), a);
    // Another text with the same length and shape is parsed, not taken for the first.
    const auto b = parsedTemplate(second);
    EXPECT_NE(b, a);
    EXPECT_STREQ(b->root()[0]["type"].GetString(), "newline");
    // The first document stays whole for its holder.
    EXPECT_STREQ(a->root()[0]["type"].GetString(), "separator");
    // A text that does not parse still yields a document, whose root is null, so a caller can use
    // the pointer without a separate check.
    EXPECT_TRUE(parsedTemplate("not json")->root().IsNull());
    // Beyond the limit: parsed each time, never kept.
    const std::string big = "[\"" + std::string(kTemplateCacheLimit, 'x') + "\"]";
    const auto c = parsedTemplate(big);
    EXPECT_EQ(c->root()[0].GetStringLength(), kTemplateCacheLimit);
    // c still holds the first document here, so the second cannot be given its address and the
    // pointers differ only if the text was parsed again.
    EXPECT_NE(parsedTemplate(big), c);
}

// A null result becomes a readable marker, so a missing receipt cannot be mistaken for an empty
// one.
std::string receipt(const std::string &tmpl, const std::string &data, int paperWidth) {
    int len = 0;
    std::unique_ptr<uint8_t, decltype(&std::free)> out(
        generateWithTemplate(tmpl, data, paperWidth, nullptr, 0, 150, len), &std::free);
    return out ? std::string(reinterpret_cast<char *>(out.get()), static_cast<size_t>(len)) : "(no receipt)";
}

// Every generator reads its texts through the same parser; the receipt's template also through
// the template cache, which must not take one text for the other.
TEST(ByteOrderMark, EveryGeneratorSkipsItInTemplateAndData) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string tmpl = fileText(std::string(TEST_SOURCE_DIR) + "/examples/receipt-template.json");
    const std::string data = fileText(std::string(TEST_SOURCE_DIR) + "/examples/receipt-data.json");
    ASSERT_FALSE(tmpl.empty());
    const std::pair<std::string, std::string> texts[] = {
        {bom + tmpl, data}, {tmpl, bom + data}, {bom + tmpl, bom + data}};
    // The second round repeats the calls after the template cache has already seen these texts.
    for (int round = 0; round < 2; ++round) {
        for (const auto &[t, d] : texts) {
            for (const int width : {58, 80}) {
                const std::string plain = receipt(tmpl, data, width);
                // Without this lower bound, two failed runs would both give the marker text and
                // compare as equal.
                EXPECT_GT(plain.size(), 1000u);
                EXPECT_EQ(receipt(t, d, width), plain) << width;
                // The unmarked template runs again straight after the marked one, so a cached
                // result of the wrong text would show in either direction.
                EXPECT_EQ(receipt(tmpl, data, width), plain) << width;
            }
            for (const int platform : {0, 1, 2, 3, -1}) {
                const std::string plain = generateWifiCommandsWithTemplate(tmpl, data, 80, platform);
                EXPECT_FALSE(plain.empty()) << platform;
                EXPECT_EQ(generateWifiCommandsWithTemplate(t, d, 80, platform), plain) << platform;
            }
        }
    }
    // Only one mark is skipped.
    EXPECT_EQ(receipt(bom + bom + tmpl, data, 80), receipt("[]", data, 80));
    // Bad data ends in no receipt, or an empty string from the command generator, whereas a bad
    // template above gives the same receipt as an empty one.
    EXPECT_EQ(receipt(tmpl, bom + bom + data, 80), "(no receipt)");
    EXPECT_EQ(generateWifiCommandsWithTemplate(tmpl, bom + bom + data, 80, -1), "");
}

TEST(ParsedTemplate, ThreadsThatAlternateTemplatesEachReadTheirOwn) {
    std::vector<std::thread> threads;
    // The threads only count their errors in an atomic; the check itself waits until they have
    // been joined.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &wrong] {
            const std::string mine = "[\"t" + std::to_string(t) + "\"]";
            for (int i = 0; i < 2000; ++i) {
                // Each thread holds its own document while the others replace the cached one, so
                // the values it reads must stay alive.
                const auto doc = parsedTemplate(mine);
                // Rebuilds the text from the parsed value and compares it with the request. The
                // array test comes first, because indexing a null root would be invalid.
                if (!doc->root().IsArray() || mine != "[\"" + std::string(doc->root()[0].GetString()) + "\"]")
                    ++wrong;
            }
        });
    }
    for (auto &th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
