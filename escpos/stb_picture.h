#pragma once
// BMP and GIF through stb_image, compiled in stb_picture.cpp with those two formats only. Used by
// decode.cpp alone.

#include <cstddef>
#include <cstdint>

namespace stbpicture {

// The size that a BMP or GIF header declares, read without decoding a pixel. False when the bytes
// are neither.
bool size(const uint8_t *data, int len, int &w, int &h);

// The first frame as RGB, w x h x 3 bytes, which the caller copies and hands to release; null when
// it cannot be decoded. `outOfMemory` tells whether an allocation failed on the way.
uint8_t *load(const uint8_t *data, int len, int &w, int &h, bool &outOfMemory);
void release(uint8_t *pixels);

}  // namespace stbpicture
