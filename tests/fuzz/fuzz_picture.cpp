// Picture decoding alone, and the raster that the dots become.
#include "escpos/decode.h"
#include "escpos/escpos.h"

#include <cstdlib>
#include <memory>

// Decodes the input directly and again through the dot loader, and aborts when the two disagree on
// whether it is a picture or when the pixels break the size limits.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const auto pixels = decodePicture(data, size);
    if (pixels) {
        const size_t w = static_cast<size_t>(pixels->width), h = static_cast<size_t>(pixels->height);
        // The sides are checked first, so w * h is formed only from bounded values.
        if (w == 0 || h == 0 || w > kMaxPictureWidth || h > kMaxPictureHeight || w * h > kMaxPicturePixels ||
            pixels->rgb.size() != w * h * 3)
            std::abort();
    }
    const EscPos::DotRows rows = EscPos::loadImageFromMemory(data, static_cast<int32_t>(size), 150);
    if (rows.empty() != !pixels) std::abort();
    int len = 0;
    std::unique_ptr<uint8_t[]> raster(EscPos::image(rows, len));
    if (pixels && !raster) std::abort();
    return 0;
}
