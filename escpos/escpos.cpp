#include "escpos/escpos.h"

#include <cstring>
#include <initializer_list>

namespace {

uint8_t *bytes(std::initializer_list<uint8_t> list, int &len) {
    len = static_cast<int>(list.size());
    auto *out = new uint8_t[list.size()];
    std::memcpy(out, list.begin(), list.size());
    return out;
}

bool allDigits(const std::string &text) {
    if (text.empty()) return false;
    for (unsigned char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

constexpr uint8_t ESC = 0x1B, GS = 0x1D;

}  // namespace

uint8_t *EscPos::initPrinter(int &len) { return bytes({ESC, 0x40}, len); }
uint8_t *EscPos::printLineFeed(int &len) { return bytes({0x0A}, len); }
uint8_t *EscPos::align(int n, int &len) { return bytes({ESC, 0x61, static_cast<uint8_t>(n)}, len); }
uint8_t *EscPos::printAndFeedLines(int n, int &len) {
    return bytes({ESC, 0x64, static_cast<uint8_t>(n)}, len);
}
uint8_t *EscPos::drawerKick(int &len) { return bytes({ESC, 0x70, 0x00, 0x3C, 0x78}, len); }

uint8_t *EscPos::fontSize(int n, int &len) {
    // Both nibbles hold the magnification minus one.
    uint8_t v = (n >= 0 && n <= 7) ? static_cast<uint8_t>(n * 0x11) : 0;
    return bytes({GS, 0x21, v}, len);
}

uint8_t *EscPos::bold(bool on, int &len) { return bytes({ESC, 0x45, on ? uint8_t(0x0F) : uint8_t(0)}, len); }
uint8_t *EscPos::fontLargeH(int &len) { return bytes({ESC, 0x21, 0x10, GS, 0x21, 0x01}, len); }
uint8_t *EscPos::fontLargeW(int &len) { return bytes({ESC, 0x21, 0x20, GS, 0x21, 0x10}, len); }
uint8_t *EscPos::fontUnderline(int &len) { return bytes({ESC, 0x21, 0x80}, len); }
uint8_t *EscPos::cancelFontLargeHWOrUnderline(int &len) { return bytes({ESC, 0x21, 0x00}, len); }
uint8_t *EscPos::feedPaperCutPartial(int &len) { return bytes({GS, 0x56, 0x42, 0x00}, len); }

std::string EscPos::getEscPosBarCode(const std::string &text) {
    // ESC a 1, GS H 50 (digits below), GS h 64 (height), GS w 2 (module width), GS k 73 n "{B".
    static const uint8_t header[18] = {ESC, 0x61, 0x01, GS, 0x48, 0x32, GS, 0x68, 0x40,
                                       GS,  0x77, 0x02, GS, 0x6B, 0x49, 0x00, 0x7B, 0x42};
    // The command is assembled in a 100-byte area: at most 84 bytes may follow n.
    constexpr size_t kArea = 100, kMaxData = kArea - 16;
    const size_t L = text.size();
    std::string out(reinterpret_cast<const char *>(header), sizeof header);

    if (L > 14 && allDigits(text)) {
        const size_t n = 2 + L / 2 + (L % 2 ? 3 : 0);
        if (n > kMaxData) return std::string();
        out[17] = 0x43;  // "{C": digit pairs
        for (size_t i = 0; i + 1 < L; i += 2)
            out.push_back(static_cast<char>((text[i] - '0') * 10 + (text[i + 1] - '0')));
        if (L % 2) {
            out.append("{B");
            out.push_back(text[L - 1]);
        }
        out[15] = static_cast<char>(n);
        return out;
    }
    if (L <= 14) {
        out[15] = static_cast<char>(L + 2);
        out.append(text);
        return out;
    }
    return std::string();
}
