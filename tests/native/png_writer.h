#pragma once
// PNG pictures written with libpng, for the tests that decode them.

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

inline void appendPng(png_structp png, png_bytep data, size_t n) {
    static_cast<std::string *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(data), n);
}

// A w x h PNG of `depth`-bit samples (16-bit samples big-endian), rows packed one after the other in
// `samples`; optionally Adam7-interlaced, with an optional palette. Empty, with a test failure, when
// libpng refuses it.
inline std::string png(int w, int h, int depth, int colorType, const std::vector<uint8_t> &samples,
                       bool interlaced = false, const std::vector<png_color> &palette = {}) {
    std::string out;
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    if (setjmp(png_jmpbuf(p))) {
        png_destroy_write_struct(&p, &info);
        ADD_FAILURE() << "libpng failed";
        return {};
    }
    png_set_IHDR(p, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), depth, colorType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) png_set_PLTE(p, info, palette.data(), static_cast<int>(palette.size()));
    png_set_write_fn(p, &out, appendPng, nullptr);
    png_write_info(p, info);
    const size_t stride = samples.size() / static_cast<size_t>(h);
    std::vector<png_bytep> rows(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) rows[y] = const_cast<png_bytep>(samples.data() + y * stride);
    png_write_image(p, rows.data());
    png_write_end(p, info);
    png_destroy_write_struct(&p, &info);
    return out;
}

}  // namespace testsupport
