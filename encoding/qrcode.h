#pragma once
// QR codes as PNG files in memory: libqrencode encodes (automatic version, level L, 8-bit hint,
// case-sensitive) and libpng writes a 1-bit black and white palette image, 7 pixels a module with a
// 3-module white margin, 72 dpi.
//
// Failures never end the process: each writes its message to standard error, releases what the
// call holds and returns null, leaving pngSize alone.

#include <qrencode.h>

#include <cstddef>
#include <string>

struct png_struct_def;

// The PNG's scale: pixels a module, and the white margin in modules on each side.
constexpr int kQrPixelsPerModule = 7;
constexpr int kQrMarginModules = 3;

// The longest text any QR code holds: 7,089 digits in a version 40 symbol at level L. Numeric is
// the densest mode, so no text of more bytes fits, whatever its segments.
constexpr size_t kQrMaxText = 7089;

// The symbol of `text` (up to its first zero byte) with the arguments above, for the caller to
// release with QRcode_free. Null, after the same messages as qrencode, when it cannot be encoded.
QRcode *encodeQrSymbol(const std::string &text);
// Writes what encodeQrSymbol writes for a text longer than kQrMaxText, for a caller that refuses
// such a text before it has one.
void reportQrTextTooLarge();

// The PNG file of `text` (up to its first zero byte), allocated with malloc: the caller frees it.
// Stores its byte count in pngSize. Null for an empty text, a text too long for a version 40
// symbol ("Failed to encode the input data: Input data too large"), or any failure below.
unsigned char *qrencode(const std::string &text, unsigned long &pngSize);

// Renders `code` as the PNG file described above; null when memory runs out or libpng fails.
unsigned char *renderQrPng(const QRcode *code, unsigned long &pngSize);

// libpng write callback: appends the bytes to the write state behind png_get_io_ptr. When the
// buffer cannot grow it makes libpng fail without a message.
void appendPngBytes(png_struct_def *png, unsigned char *data, size_t length);
