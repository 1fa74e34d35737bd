#pragma once
// ESC/POS command builders. Every builder stores the byte count in `len`, then returns a new[]
// array of exactly that many bytes, which the caller appends and releases with delete[].
// Builders keep no state and use no operating-system service.

#include "encoding/code128.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
    static constexpr size_t kEscPosBarCodeMaxText = 164;

    // ---- Pictures: dot rows and raster images (GS v 0) ----

    // Rows top to bottom, dots left to right, true for black; all rows of a picture equally wide.
    using DotRows = std::vector<std::vector<bool>>;

    // Decodes a picture (PNG, JPEG, BMP or GIF, see decodePicture in escpos/decode.h) and makes a
    // dot black where its gray value 0.299 R + 0.587 G + 0.114 B lies below `threshold`. No
    // scaling, no dithering. Empty rows when the bytes cannot be decoded or the picture is larger
    // than a raster image can hold. Throws std::bad_alloc when memory runs out.
    static DotRows loadImageFromMemory(const uint8_t *data, int32_t size, int32_t threshold);
    // The same for a picture file; empty rows when it is no regular file (a folder, a FIFO), cannot
    // be read, or cannot be decoded.
    static DotRows loadImage(const std::string &path, int32_t threshold);
    // ESC 3 0, GS v 0 with the rows, ESC 2. Returns no array, leaving `len` alone, when there are
    // no rows, the rows differ in width, or the picture is too large for the command's 16-bit
    // sizes (more than 65,535 rows or bytes a row).
    static uint8_t *image(const DotRows &rows, int &len);
    // The raster image of a picture, straight from its pixels: the bytes that image() gives for
    // loadImageFromMemory's rows, without building them. No array when there are none.
    static uint8_t *pictureImage(const uint8_t *data, int32_t size, int32_t threshold, int &len);
    // The shortest Code 128 symbol of `text` ("[FNC1]" for FNC1, spaces left out), two dots a
    // module and 60 dots high; a raster of width 0 when the text cannot be encoded in
    // kBarcodeModules modules, which every text of more than kBarcodeMaxText bytes (counted with
    // Code128TextLength) is.
    static uint8_t *barcode(const std::string &text, int &len);
    static constexpr size_t kBarcodeModules = 4096;
    static constexpr size_t kBarcodeMaxText = code128MaxText(kBarcodeModules);
    // The QR code of `text` (UTF-8), 7 dots a module with a 3-module margin. Returns no array when
    // the text cannot be encoded (empty, or too long), with the reason on standard error.
    static uint8_t *qrCode(const std::string &text, int &len);
};
