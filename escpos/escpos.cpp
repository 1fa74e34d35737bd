/*
 * Wraps append functions that write printer commands to a string so that callers get raw arrays
 * instead. Each array builder passes its append function, bound to its argument if it has one, to
 * one helper that measures and copies the result. The bar code builder stands apart: it fills in a
 * fixed header, picks a code set and returns a string, empty when the text does not fit.
 */
#include "escpos/escpos.h"

#include "escpos/commands.h"

#include <cstring>

namespace {

// A builder's array: the bytes that `append` writes, which are only a few.
template <class Append>
uint8_t *built(int &len, Append append) {
    std::string command;
    append(command);
    len = static_cast<int>(command.size());
    // The string dies on return, so its bytes move to an array the caller owns. Copying by size
    // keeps zero bytes, which commands may contain.
    auto *out = new uint8_t[command.size()];
    std::memcpy(out, command.data(), command.size());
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

using namespace escpos;

uint8_t *EscPos::initPrinter(int &len) { return built(len, appendInitPrinter); }
uint8_t *EscPos::printLineFeed(int &len) { return built(len, appendPrintLineFeed); }
uint8_t *EscPos::align(int n, int &len) {
    return built(len, [n](std::string &out) { appendAlign(out, n); });
}
uint8_t *EscPos::printAndFeedLines(int n, int &len) {
    return built(len, [n](std::string &out) { appendPrintAndFeedLines(out, n); });
}
uint8_t *EscPos::drawerKick(int &len) { return built(len, appendDrawerKick); }
uint8_t *EscPos::fontSize(int n, int &len) {
    return built(len, [n](std::string &out) { appendFontSize(out, n); });
}
uint8_t *EscPos::bold(bool on, int &len) {
    return built(len, [on](std::string &out) { appendBold(out, on); });
}
uint8_t *EscPos::fontLargeH(int &len) { return built(len, appendFontLargeH); }
uint8_t *EscPos::fontLargeW(int &len) { return built(len, appendFontLargeW); }
uint8_t *EscPos::fontUnderline(int &len) { return built(len, appendFontUnderline); }
uint8_t *EscPos::cancelFontLargeHWOrUnderline(int &len) { return built(len, appendCancelFontLargeHWOrUnderline); }
uint8_t *EscPos::feedPaperCutPartial(int &len) { return built(len, appendFeedPaperCutPartial); }

std::string EscPos::getEscPosBarCode(const std::string &text) {
    // ESC a 1, GS H 50 (digits below), GS h 64 (height), GS w 2 (module width), GS k 73 n "{B".
    static const uint8_t header[18] = {ESC, 0x61, 0x01, GS, 0x48, 0x32, GS,   0x68, 0x40,
                                       GS,  0x77, 0x02, GS, 0x6B, 0x49, 0x00, 0x7B, 0x42};
    // The command is assembled in a 100-byte area: at most 84 bytes may follow n.
    constexpr size_t kArea = 100, kMaxData = kArea - 16;
    const size_t L = text.size();
    // The explicit size matters: byte 15, the count n, is still zero and would end a C string.
    // Both branches below fill it in.
    std::string out(reinterpret_cast<const char *>(header), sizeof header);

    if (L > 14 && allDigits(text)) {
        // n counts everything after itself: the two-byte code set prefix, one byte a digit pair,
        // and for an odd length "{B" plus the last digit. 15 digits give 2 + 7 + 3 = 12.
        const size_t n = 2 + L / 2 + (L % 2 ? 3 : 0);
        if (n > kMaxData) return std::string();
        out[17] = 0x43;  // "{C": digit pairs
        // Each pair becomes one byte of 0 to 99, so "42" is sent as 42. The bound leaves an odd
        // last digit for the step below.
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
        // The 2 is the "{B" already in the header; an empty text still yields a command, with n =
        // 2.
        out[15] = static_cast<char>(L + 2);
        out.append(text);
        return out;
    }
    return std::string();
}
