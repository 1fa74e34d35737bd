#pragma once
// Text written as XML character data.

#include <cstddef>
#include <string>

// The bytes that are not passed as they are (0xEF only when U+FFFE or U+FFFF follows).
struct XmlSpecialBytes {
    bool at[256];
    constexpr XmlSpecialBytes() : at() {
        for (int c = 0; c < 0x20; ++c) at[c] = c != '\t' && c != '\n' && c != '\r';
        at['&'] = at['<'] = at['>'] = at[0xEF] = true;
    }
};
inline constexpr XmlSpecialBytes kXmlSpecialBytes{};

// Hands `text` as XML 1.0 character data to put(bytes, count), run by run: "&", "<" and ">" become
// their entity references. Characters that XML 1.0 cannot carry at all, not even as a reference
// (the C0 controls other than tab, line feed and carriage return, and the noncharacters U+FFFE and
// U+FFFF), are left out, so that one stray control character in a data value cannot make the whole
// document unreadable. Every other byte is passed unchanged.
template <class Put>
void forXmlCharData(const std::string &text, Put put) {
    const char *data = text.data();
    const size_t n = text.size();
    size_t run = 0;  // start of the bytes that pass unchanged
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (!kXmlSpecialBytes.at[c]) continue;
        const char *reference = nullptr;
        size_t referenceSize = 4;
        size_t skip = 1;  // bytes of the character replaced or left out
        if (c == '&') {
            reference = "&amp;";
            referenceSize = 5;
        } else if (c == '<') {
            reference = "&lt;";
        } else if (c == '>') {
            reference = "&gt;";
        } else if (c == 0xEF) {
            // EF BF BE and EF BF BF, U+FFFE and U+FFFF, are left out; other characters pass.
            if (i + 2 >= n || static_cast<unsigned char>(data[i + 1]) != 0xBF ||
                (static_cast<unsigned char>(data[i + 2]) & 0xFE) != 0xBE)
                continue;
            skip = 3;
        }  // else a control character, left out
        if (i > run) put(data + run, i - run);
        if (reference) put(reference, referenceSize);
        i += skip - 1;
        run = i + 1;
    }
    if (n > run) put(data + run, n - run);
}

// Appends `text` as XML character data (above).
inline void appendXmlCharData(std::string &out, const std::string &text) {
    forXmlCharData(text, [&out](const char *bytes, size_t count) { out.append(bytes, count); });
}

// The most bytes of character data that one byte of text becomes ("&" as "&amp;").
constexpr size_t kXmlMostBytesPerByte = 5;

// The byte count that appendXmlCharData appends for `text`, found without building it. At most
// kXmlMostBytesPerByte for each byte of the text.
inline size_t xmlCharDataSize(const std::string &text) {
    size_t size = 0;
    forXmlCharData(text, [&size](const char *, size_t count) { size += count; });
    return size;
}

// What each byte adds to XML character data at the least (XmlCharDataFloor below).
struct XmlFloorWeights {
    unsigned char of[256];
    constexpr XmlFloorWeights() : of() {
        for (int c = 0; c < 256; ++c) of[c] = kXmlSpecialBytes.at[c] ? 0 : 1;
        of['&'] = 5;
        of['<'] = of['>'] = 4;
        of[0xBF] = of[0xBE] = 0;
    }
};
inline constexpr XmlFloorWeights kXmlFloorWeights{};

// A floor of the bytes that a text adds to XML character data wherever it stands, even cut into
// pieces between other texts: the bytes that are never left out, each with the size of what it
// becomes. The C0 controls and the bytes that U+FFFE and U+FFFF are made of (EF, BF, BE) count 0,
// since a neighbour may complete such a character. For FilledText's countUpTo.
class XmlCharDataFloor {
public:
    void add(const char *bytes, size_t size) {
        for (size_t i = 0; i < size; ++i) count_ += kXmlFloorWeights.of[static_cast<unsigned char>(bytes[i])];
    }
    void addCount(size_t n) { count_ += n; }
    size_t value() const { return count_; }
    bool clean() const { return true; }
    size_t finish() { return count_; }

private:
    size_t count_ = 0;
};
