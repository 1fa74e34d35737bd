#include "template/barcode_text.h"

#include <algorithm>
#include <limits>

namespace {

constexpr char kDigits62[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// White space as the C locale's isspace has it; read by hand so the host's locale cannot change it.
bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

int64_t stringToint64(const std::string &code) {
    // A zero byte, like any other character that is no digit, ends the number.
    size_t i = 0;
    const size_t n = code.size();
    while (i < n && isBlank(code[i])) ++i;
    bool negative = false;
    if (i < n && (code[i] == '+' || code[i] == '-')) negative = code[i++] == '-';
    // Accumulated toward the sign, so that INT64_MIN is reached without overflow.
    int64_t value = 0;
    for (; i < n && code[i] >= '0' && code[i] <= '9'; ++i) {
        const int digit = code[i] - '0';
        if (negative) {
            if (value < (std::numeric_limits<int64_t>::min() + digit) / 10) {
                return std::numeric_limits<int64_t>::min();
            }
            value = value * 10 - digit;
        } else {
            if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) {
                return std::numeric_limits<int64_t>::max();
            }
            value = value * 10 + digit;
        }
    }
    return value;
}

std::string digitalConv62ReverseFromString(const std::string &code) {
    uint64_t number = static_cast<uint64_t>(stringToint64(code));
    std::string digits;
    while (number != 0) {
        digits += kDigits62[number % 62];
        number /= 62;
    }
    return digits;
}

std::string digitalConv62FromString(const std::string &code) {
    std::string digits = digitalConv62ReverseFromString(code);
    std::reverse(digits.begin(), digits.end());
    return digits;
}

std::string generateBarcodeWithPlatform(int platform, const std::string &code) {
    return platform == 0 ? "M" + digitalConv62ReverseFromString(code) : std::string();
}
