#pragma once
// Barcode texts of the printing platforms: a decimal number written in base 62
// ("0-9", "a-z", "A-Z" are the digit values 0 to 61). Pure functions.

#include <cstdint>
#include <string>

// Platform 0: "M" and the code's base-62 digits, least significant first. Any other platform: "".
std::string generateBarcodeWithPlatform(int platform, const std::string &code);

// The code read as an unsigned 64-bit number (negative values wrap modulo 2^64), in base 62,
// least significant digit first; "" for 0.
std::string digitalConv62ReverseFromString(const std::string &code);
// The same digits, most significant first.
std::string digitalConv62FromString(const std::string &code);

// The code read as atoll reads it: leading white space, an optional sign, decimal digits up to
// the first other character; 0 without digits. A value beyond the signed 64-bit range saturates
// to INT64_MAX or INT64_MIN, as strtoll gives it.
int64_t stringToint64(const std::string &code);
