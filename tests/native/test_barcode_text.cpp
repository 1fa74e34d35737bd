// Platform barcode texts: decimal codes in base 62, least significant digit first.
#include "template/barcode_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

struct Case {
    const char *code;
    const char *expected;
};

TEST(BarcodeText, Platform0WritesTheCodeInBase62) {
    // Digits run 0-9, then a-z for 10 to 35, then A-Z for 36 to 61, so 12 is c and 61 is Z. 62 is
    // 0 + 1 * 62, written 01. Zero yields no digits at all, which leaves the bare M that
    // unreadable codes also give.
    const Case cases[] = {
        {"62", "M01"},
        {"61", "MZ"},
        {"1", "M1"},
        {"12", "Mc"},
        {"3844", "M001"},
        {"123456789", "MxK0m8"},
        {"0", "M"},
        {"", "M"},
        {"abc", "M"},
        {"12abc", "Mc"},
        {"  12", "Mc"},
        {"\t\n+12", "Mc"},
        {"+-12", "M"},
        {"1 2", "M1"},
        // 2^64 - 1 and 2^63 - 1, from another base-62 writer.
        {"-1", "Mfyha61AhGYl"},
        {"9223372036854775807", "M7M85y0N8lZa"},
    };
    for (const Case &c : cases) EXPECT_EQ(generateBarcodeWithPlatform(0, c.code), c.expected) << c.code;
}

TEST(BarcodeText, OtherPlatformsGiveNothing) {
    // Not even the M appears here, unlike platform 0 with a code that reads as zero.
    for (int platform : {1, 2, 3, -1, 100})
        for (const char *code : {"62", "0", "-1"}) EXPECT_EQ(generateBarcodeWithPlatform(platform, code), "");
}

TEST(BarcodeText, MostSignificantDigitFirst) {
    EXPECT_EQ(digitalConv62FromString("62"), "10");
    // Zero is the empty string in both digit orders, not "0".
    EXPECT_EQ(digitalConv62FromString("0"), "");
    EXPECT_EQ(digitalConv62FromString("123456789"), "8m0Kx");
    EXPECT_EQ(digitalConv62ReverseFromString("0"), "");
}

// Codes beyond the signed 64-bit range saturate as strtoll reads them, then wrap to unsigned.
TEST(BarcodeText, CodesBeyondTheSignedRangeSaturate) {
    // 2^63 is clamped to 2^63 - 1, hence the text of 9223372036854775807.
    EXPECT_EQ(generateBarcodeWithPlatform(0, "9223372036854775808"), "M7M85y0N8lZa");
    EXPECT_EQ(generateBarcodeWithPlatform(0, "99999999999999999999999"), "M7M85y0N8lZa");
    // -2^63 wraps to 2^63.
    EXPECT_EQ(generateBarcodeWithPlatform(0, "-9223372036854775808"), "M8M85y0N8lZa");
    EXPECT_EQ(generateBarcodeWithPlatform(0, "-99999999999999999999999"), "M8M85y0N8lZa");
}

// The reading of a code against the C library's own strtoll.
TEST(BarcodeText, ReadsCodesLikeStrtoll) {
    // Base 10 throughout: 0x1F reads as 0, 1e5 as 1 and 007 as 7.
    for (const char *code :
         {"0", "42", "-42", "+7", " \t\v\f\r\n9x", "- 1", "--1", "0x1F", "007", "1e5", "9223372036854775806",
          "9223372036854775807", "9223372036854775808", "-9223372036854775807", "-9223372036854775808",
          "-9223372036854775809", "184467440737095516150", "-000000000000000000000000001", ""}) {
        errno = 0;
        EXPECT_EQ(stringToint64(code), std::strtoll(code, nullptr, 10)) << code;
    }
    // The length 5 keeps the NUL and the 34 in the string, and reading must stop at the NUL. The
    // literal is split because \034 would be a single octal escape.
    EXPECT_EQ(stringToint64(std::string("12\0"
                                        "34",
                                        5)),
              12);
}

}  // namespace
