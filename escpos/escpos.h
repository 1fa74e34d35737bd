#pragma once
// ESC/POS command builders. Every builder stores the byte count in `len`, then returns a new[]
// array of exactly that many bytes, which the caller appends and releases with delete[].
// Builders keep no state and use no operating-system service.

#include <cstdint>
#include <string>

class EscPos {
public:
    EscPos() = delete;

    // ESC @: initialise the printer.
    static uint8_t *initPrinter(int &len);
    // LF: print and feed one line.
    static uint8_t *printLineFeed(int &len);
    // ESC a n: 0 left, 1 centre, 2 right. Low 8 bits of n, unchecked.
    static uint8_t *align(int n, int &len);
    // ESC d n: print and feed n lines. Low 8 bits of n, unchecked.
    static uint8_t *printAndFeedLines(int n, int &len);
    // ESC p 0 60 120: pulse drawer pin 2, 120 ms on, 240 ms off.
    static uint8_t *drawerKick(int &len);
    // GS ! v: width and height magnification n + 1 for n in 0..7, otherwise normal size.
    static uint8_t *fontSize(int n, int &len);
    // ESC E: emphasised on (0x0F, the printer reads bit 0) or off.
    static uint8_t *bold(bool on, int &len);
    // ESC ! double height, then GS ! height x 2.
    static uint8_t *fontLargeH(int &len);
    // ESC ! double width, then GS ! width x 2.
    static uint8_t *fontLargeW(int &len);
    // ESC ! underline.
    static uint8_t *fontUnderline(int &len);
    // ESC ! 0: every print-mode bit off.
    static uint8_t *cancelFontLargeHWOrUnderline(int &len);
    // GS V 66 0: feed to the cutting position and cut partially.
    static uint8_t *feedPaperCutPartial(int &len);

    // The printer's own Code 128 command (GS k 73) for `text`, centred, with digits below the bars.
    // Texts of up to 14 bytes go in code set B as they are; longer all-digit texts go in code set C
    // (an odd last digit in B). Returns "" for any other text, and for digit runs whose command
    // would not fit the 100-byte command area (over 164 digits, or 159 when odd).
    static std::string getEscPosBarCode(const std::string &text);
};
