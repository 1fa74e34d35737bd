#pragma once
// Picture decoding for receipt pictures: PNG (libpng), JPEG (libjpeg-turbo), BMP and GIF (stb_image,
// built here with those two formats only). No host or OS headers.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The largest picture that is decoded. GS v 0 carries its sizes in 16 bits (65,535 rows, 65,535
// bytes of 8 dots a row), and a picture above 16 million pixels is no receipt picture.
constexpr uint32_t kMaxPictureWidth = 8 * 65535;
constexpr uint32_t kMaxPictureHeight = 65535;
constexpr uint64_t kMaxPicturePixels = 16000000;

struct RgbPixels {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // row by row, top first; 3 bytes (R, G, B) a pixel
};

// The pixels of a PNG, JPEG, BMP or GIF (its first frame): 8 bits a channel, alpha dropped, gray
// expanded to three equal channels, 16-bit channels cut to their high byte. Nothing for any other
// format, for damaged data, and for a picture whose header declares a size beyond the limits above
// (refused before any pixel is decoded or allocated). The bytes are copied before decoding, so a
// buffer that another thread rewrites meanwhile cannot upset a decoder. Throws std::bad_alloc
// when memory runs out; nothing else.
std::optional<RgbPixels> decodePicture(const uint8_t *data, size_t size);

// Whether the bytes may be a picture that decodePicture decodes: they start with the signature of
// one of its formats, and the size that the header declares, where it is found without decoding,
// is within the limits above. Reads the header in place and allocates nothing, so that bytes
// that are no picture are refused before anything copies them.
bool pictureHeaderFits(const uint8_t *data, size_t size);
