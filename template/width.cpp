#include "template/width.h"

namespace {

// Bytes and columns of the UTF-8 character at the front; a byte that leads no sequence is a
// character of its own, so every walk advances.
void utf8Char(char lead, int32_t &bytes, int32_t &columns) {
    int32_t length = 0;
    isUtf8(lead, length);
    bytes = length == 0 ? 1 : length;
    columns = length == 1 ? 1 : 2;
}

void gbkChar(char lead, int32_t &bytes, int32_t &columns) {
    bytes = columns = isGBKZhCN(lead) ? 2 : 1;
}

// Takes whole characters while they fit `limit`; a character that the text ends inside is taken
// with the bytes it has.
template <typename CharOf>
std::string cut(std::string &text, int32_t &used, int32_t limit, CharOf charOf) {
    used = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        int32_t bytes = 0, columns = 0;
        charOf(text[pos], bytes, columns);
        // Widened: used + columns must not overflow near INT32_MAX.
        if (static_cast<int64_t>(used) + columns > limit) break;
        used += columns;
        pos += static_cast<size_t>(bytes);
    }
    if (pos > text.size()) pos = text.size();
    std::string piece(text, 0, pos);
    text.erase(0, pos);
    return piece;
}

}  // namespace

bool isGBKZhCN(char byte) { return (static_cast<unsigned char>(byte) & 0x80) != 0; }

int32_t asciiCountFromGBK(const std::string &text) { return static_cast<int32_t>(text.size()); }

std::string getStringFromGBKWithLimit(std::string &text, int32_t &used, int32_t limit) {
    return cut(text, used, limit, gbkChar);
}

void isUtf8(char byte, int32_t &length) {
    const unsigned char b = static_cast<unsigned char>(byte);
    if (b < 0x80)
        length = 1;
    else if (b < 0xC0)
        return;  // continuation byte
    else if (b < 0xE0)
        length = 2;
    else if (b < 0xF0)
        length = 3;
    else if (b < 0xF8)
        length = 4;
    else if (b < 0xFC)
        length = 5;
    else if (b < 0xFE)
        length = 6;
}

int32_t asciiCountFromUtf8(const std::string &text) {
    int32_t width = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        int32_t bytes = 0, columns = 0;
        utf8Char(text[pos], bytes, columns);
        width += columns;
        pos += static_cast<size_t>(bytes);
    }
    return width;
}

std::string getStringFromUtf8WithLimit(std::string &text, int32_t &used, int32_t limit) {
    return cut(text, used, limit, utf8Char);
}

void Utf8ColumnCount::add(const char *bytes, size_t size) {
    size_t pos = skip_ < size ? skip_ : size;
    skip_ -= pos;
    while (pos < size) {
        int32_t length = 0, columns = 0;
        utf8Char(bytes[pos], length, columns);
        width_ += static_cast<size_t>(columns);
        pos += static_cast<size_t>(length);
    }
    if (pos > size) skip_ = pos - size;
}
