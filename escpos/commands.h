#pragma once
// The fixed ESC/POS commands as appends to a byte string: the bytes of the EscPos builders of the
// same names (which are made from these), for callers that assemble a whole receipt in one string
// and would otherwise allocate an array per command.

#include <cstdint>
#include <string>

namespace escpos {

constexpr char kESC = 0x1B, kGS = 0x1D;

inline void appendInitPrinter(std::string &out) { out.append({kESC, 0x40}); }
inline void appendPrintLineFeed(std::string &out) { out.push_back(0x0A); }
// Low 8 bits of n, unchecked.
inline void appendAlign(std::string &out, int n) { out.append({kESC, 0x61, static_cast<char>(n)}); }
inline void appendPrintAndFeedLines(std::string &out, int n) { out.append({kESC, 0x64, static_cast<char>(n)}); }
inline void appendDrawerKick(std::string &out) { out.append({kESC, 0x70, 0x00, 0x3C, 0x78}); }
// Both nibbles hold the magnification minus one; n outside 0..7 is normal size.
inline void appendFontSize(std::string &out, int n) {
    out.append({kGS, 0x21, (n >= 0 && n <= 7) ? static_cast<char>(n * 0x11) : char(0)});
}
inline void appendBold(std::string &out, bool on) { out.append({kESC, 0x45, on ? char(0x0F) : char(0)}); }
inline void appendFontLargeH(std::string &out) { out.append({kESC, 0x21, 0x10, kGS, 0x21, 0x01}); }
inline void appendFontLargeW(std::string &out) { out.append({kESC, 0x21, 0x20, kGS, 0x21, 0x10}); }
inline void appendFontUnderline(std::string &out) { out.append({kESC, 0x21, static_cast<char>(0x80)}); }
inline void appendCancelFontLargeHWOrUnderline(std::string &out) { out.append({kESC, 0x21, 0x00}); }
inline void appendFeedPaperCutPartial(std::string &out) { out.append({kGS, 0x56, 0x42, 0x00}); }

}  // namespace escpos
