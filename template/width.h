#pragma once
// Display columns of printer text: GBK (a byte with the high bit set starts a 2-column character)
// and UTF-8 (any multi-byte sequence is 2 columns).

#include <cstddef>
#include <cstdint>
#include <string>

bool isGBKZhCN(char byte);
int32_t asciiCountFromGBK(const std::string &text);
// Cuts the head of `text` that fits `limit` columns without splitting a character; `text` keeps the
// remainder and `used` the head's width.
std::string getStringFromGBKWithLimit(std::string &text, int32_t &used, int32_t limit);

// Stores the sequence length that `byte` leads; leaves `length` alone for a byte that leads none.
void isUtf8(char byte, int32_t &length);
int32_t asciiCountFromUtf8(const std::string &text);
std::string getStringFromUtf8WithLimit(std::string &text, int32_t &used, int32_t limit);

// asciiCountFromUtf8 of a text handed in pieces, without joining them (for FilledText's countUpTo).
class Utf8ColumnCount {
public:
    void add(const char *bytes, size_t size);
    void addCount(size_t n) { width_ += n; }
    size_t value() const { return width_; }
    // No character runs on into the next piece.
    bool clean() const { return skip_ == 0; }
    size_t finish() { return width_; }

private:
    size_t width_ = 0;
    size_t skip_ = 0;  // bytes of the last character still to come
};
