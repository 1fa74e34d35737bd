#pragma once
// Text written as XML character data.

#include <string>

// Appends `text` as XML 1.0 character data: "&", "<" and ">" become their entity references.
// Characters that XML 1.0 cannot carry at all, not even as a reference (the C0 controls other
// than tab, line feed and carriage return, and the noncharacters U+FFFE and U+FFFF), are left
// out, so that one stray control character in a data value cannot make the whole document
// unreadable. Every other byte is copied unchanged.
inline void appendXmlCharData(std::string &out, const std::string &text) {
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\t':
            case '\n':
            case '\r':
                out += static_cast<char>(c);
                break;
            default:
                if (c < 0x20) break;
                // EF BF BE and EF BF BF: U+FFFE and U+FFFF.
                if (c == 0xEF && i + 2 < n && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
                    (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
                    i += 2;
                    break;
                }
                out += static_cast<char>(c);
        }
    }
}
