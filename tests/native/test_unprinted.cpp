// What a call builds follows what it prints: a text that a symbol, a platform or a row cannot
// print is measured where it stands, never copied. Each case runs in a child whose address space
// holds the data and its parsed copy but not one more copy of the 64 MB member, so that a copy
// would fail the call instead of giving the expected output.
#include "template/bounded_text.h"
#include "template/markup.h"
#include "template/receipt.h"
#include "template/rows.h"

#include <gtest/gtest.h>

#include "tests/native/support.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr size_t kMember = 64u << 20;

const std::string &bigData() {
    static const std::string data = R"({"q":")" + std::string(kMember, 'a') + R"("})";
    return data;
}
class UnprintedDeathTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (testsupport::kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space cap";
        bigData();  // made before any child caps its memory
    }
};

std::string repeated(const std::string &item, int times, const std::string &last = "") {
    std::string out = "[";
    for (int i = 0; i < times; ++i) out += (i ? "," : "") + item;
    if (!last.empty()) out += "," + last;
    return out + "]";
}

const std::string kSeparator = R"({"type":"separator"})";

// ESC @, then per barcode ESC a 1 and the raster of width 0 that a text no symbol holds gives
// (1B 33 00 1D 76 30 00 00 00 3C 00 1B 32), then GS V 66 0.
std::string emptyBarcodes(int n) {
    std::string out("\x1B\x40", 2);
    for (int i = 0; i < n; ++i)
        out += std::string("\x1B\x61\x01\x1B\x33\x00\x1D\x76\x30\x00\x00\x00\x3C\x00\x1B\x32", 16);
    return out + std::string("\x1D\x56\x42\x00", 4);
}

// 0 when the receipt is `expected`, 3 when it differs, 4 when there is none.
int receiptIs(const std::string &tmpl, const std::string &expected) {
    int len = 0;
    uint8_t *bytes = generateWithTemplate(tmpl, bigData(), 80, nullptr, 0, 150, len);
    if (!bytes) return 4;
    const bool same = static_cast<size_t>(len) == expected.size() && std::memcmp(bytes, expected.data(), len) == 0;
    std::free(bytes);
    return same ? 0 : 3;
}

TEST_F(UnprintedDeathTest, SymbolTextsTooLongForAnySymbolAreNotCopied) {
    const std::string barcode = R"({"type":"barcode","elements":[{"key":"q"}]})";
    const std::string qrcode = R"({"type":"qrcode","elements":[{"key":"q"}]})";
    EXPECT_EXIT(
        {
            if (!testsupport::limitAddressSpace(kMember + (32u << 20))) std::_Exit(2);
            std::_Exit(receiptIs(repeated(barcode, 20), emptyBarcodes(20)));
        },
        ::testing::ExitedWithCode(0), "");
    // Each QR code leaves the receipt and says why, as libqrencode would.
    EXPECT_EXIT(
        {
            if (!testsupport::limitAddressSpace(kMember + (32u << 20))) std::_Exit(2);
            std::_Exit(receiptIs(repeated(qrcode, 3), emptyBarcodes(0)));
        },
        ::testing::ExitedWithCode(0), "Input data too large");
}

TEST_F(UnprintedDeathTest, TextsThatAPlatformDoesNotPrintAreNotCopied) {
    const std::string barcode = R"({"type":"barcode","elements":[{"key":"q"}]})";
    const std::string text = R"({"type":"text","elements":[{"key":"q"}]})";
    const std::string dashes(48, '-');
    struct Case {
        const char *name;
        std::string tmpl;
        int platform;
        std::string expected;
    };
    const Case cases[] = {
        {"365 prints no barcodes", repeated(barcode, 20, kSeparator), 1, dashes + "<BR>"},
        {"FeiE's barcode command holds 164 digits", repeated(barcode, 20, kSeparator), 2, dashes + "<BR>"},
        {"platform 3 prints only separators", repeated(text, 20, kSeparator), 3, dashes},
    };
    for (const Case &c : cases) {
        EXPECT_EXIT(
            {
                if (!testsupport::limitAddressSpace(kMember + (32u << 20))) std::_Exit(2);
                std::_Exit(generateWifiCommandsWithTemplate(c.tmpl, bigData(), 80, c.platform) == c.expected ? 0 : 3);
            },
            ::testing::ExitedWithCode(0), "")
            << c.name;
    }
}

// A row is refused from its columns' sizes: two columns of 20 times the member (1.3 GB each, in
// place), and a column one character wide beside another, whose 64 million lines would be 3.5 GB.
TEST_F(UnprintedDeathTest, RowsThatCannotFitAreRefusedBeforeTheyAreBuilt) {
    const auto data = testsupport::parse(bigData());
    std::string rule;
    for (int i = 0; i < 20; ++i) rule += "{{q}}";
    const auto halves = Elements(testsupport::parse(R"([{"rule":")" + rule + R"(","style":{"width":"0.5"}},)" +
                                                    R"({"rule":")" + rule + R"(","style":{"width":"0.5"}}])"))
                            .elements;
    const auto narrow = Elements(testsupport::parse(R"([{"rule":"x","style":{"width":"0.979"}},)"
                                                    R"({"key":"q","style":{"width":"0.021"}}])"))
                            .elements;
    struct Case {
        const char *name;
        RowOutput output;
        const std::vector<Element> &row;
        size_t limit;
        size_t extra;  // memory beyond the data
    };
    const Case cases[] = {
        {"YLY halves", RowOutput::YLY, halves, kMaxMarkupBytes, 16u << 20},
        {"XML halves", RowOutput::XinDaLu, halves, kMaxMarkupBytes, 16u << 20},
        {"ESC/POS halves", RowOutput::EscPos, halves, 0x7FFFFFFF, 16u << 20},
        // The column's text is built, once in UTF-8 and once in GBK, but none of its lines.
        {"ESC/POS narrow", RowOutput::EscPos, narrow, 0x7FFFFFFF, 3 * kMember},
        {"YLY narrow", RowOutput::YLY, narrow, kMaxMarkupBytes, 3 * kMember},
    };
    for (const Case &c : cases) {
        EXPECT_EXIT(
            {
                if (!testsupport::limitAddressSpace(c.extra)) std::_Exit(2);
                try {
                    std::_Exit(rowWithin(c.output, data, "", c.row, 48, c.limit) ? 3 : 0);
                } catch (const std::bad_alloc &) {
                    std::_Exit(4);
                }
            },
            ::testing::ExitedWithCode(0), "")
            << c.name;
    }
}

}  // namespace
