#pragma once
// Raster images (ESC 3 0, GS v 0, ESC 2) drawn straight into the command bytes, eight dots a byte,
// from what they show: decoded pixels, Code 128 modules, a QR code symbol. Each gives exactly the
// bytes that EscPos::image gives for the same dot rows, without building them, and returns them
// like a builder: a new[] array of `len` bytes for the caller to delete[].
//
// Null, with `len` untouched, where EscPos::image gives no array: no rows, or sizes that the
// command's 16-bit fields cannot carry (more than 65,535 rows or bytes a row).

#include <qrencode.h>

#include <cstddef>
#include <cstdint>

namespace raster {

// A picture of width x height pixels, row by row, `channels` bytes a pixel: 1 gray, 2 gray and
// alpha, 3 red, green, blue, 4 red, green, blue, alpha (alpha is ignored). A dot is black where
// the threshold lies above the gray value that EscPos::loadImageFromMemory computes. Null also
// for a negative size or a channel count outside 1..4.
uint8_t *fromPixels(const uint8_t *pixels, int width, int height, int channels, int32_t threshold, int &len);

// A Code 128 symbol of `count` modules (nonzero bytes are bars): two dots a module, `height`
// equal rows.
uint8_t *fromModules(const unsigned char *modules, size_t count, int height, int &len);

// A QR code symbol as the PNG of `qrencode` shows it once decoded: `dotsPerModule` dots a module
// with a white margin of `marginModules` modules on each side.
uint8_t *fromQrCode(const QRcode &code, int dotsPerModule, int marginModules, int &len);

}  // namespace raster
