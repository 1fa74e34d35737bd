#include "escpos/decode.h"

#include "escpos/stb_picture.h"

#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>

// libpng and libjpeg report errors by longjmp. Every function below that calls setjmp keeps only
// trivially destructible locals, and everything that owns memory lives in its caller.

namespace {

bool fits(uint64_t w, uint64_t h) {
    return w > 0 && h > 0 && w <= kMaxPictureWidth && h <= kMaxPictureHeight && w * h <= kMaxPicturePixels;
}

bool startsWith(const std::vector<uint8_t> &bytes, const char *magic, size_t n) {
    return bytes.size() >= n && std::memcmp(bytes.data(), magic, n) == 0;
}

// Pixels of w x h, allocated by the caller between reading the header and reading the rows.
RgbPixels blankPixels(uint32_t w, uint32_t h) {
    RgbPixels out;
    out.width = static_cast<int>(w);
    out.height = static_cast<int>(h);
    out.rgb.resize(static_cast<size_t>(w) * h * 3);
    return out;
}

// ---- PNG ----

struct PngSource {
    const uint8_t *next;
    size_t left;
    bool outOfMemory = false;
};

void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

png_voidp pngMalloc(png_structp png, png_alloc_size_t n) {
    void *p = std::malloc(n);
    if (!p) static_cast<PngSource *>(png_get_mem_ptr(png))->outOfMemory = true;
    return p;
}
void pngFree(png_structp, png_voidp p) { std::free(p); }

void pngRead(png_structp png, png_bytep out, size_t n) {
    auto *source = static_cast<PngSource *>(png_get_io_ptr(png));
    if (n > source->left) png_error(png, "truncated");
    std::memcpy(out, source->next, n);
    source->next += n;
    source->left -= n;
}

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// Reads the chunks up to the first IDAT and sets the conversions to 8-bit RGB. The size limits
// go to libpng, which refuses a larger IHDR before it reads any further.
bool pngHeader(png_structp png, png_infop info, uint32_t &w, uint32_t &h) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_user_limits(png, kMaxPictureWidth, kMaxPictureHeight);
    png_read_info(png, info);
    w = png_get_image_width(png, info);
    h = png_get_image_height(png, info);
    if (!fits(w, h)) return false;
    // No gamma, background or alpha compositing: the colour samples as they are stored.
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_palette_to_rgb(png);
    png_set_expand_gray_1_2_4_to_8(png);
    png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return png_get_channels(png, info) == 3 && png_get_bit_depth(png, info) == 8 &&
           png_get_rowbytes(png, info) == static_cast<size_t>(w) * 3;
}

bool pngRows(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    return true;
}

std::optional<RgbPixels> decodePng(const std::vector<uint8_t> &bytes) {
    PngSource source{bytes.data(), bytes.size()};
    PngReader reader;
    reader.png =
        png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning, &source, pngMalloc, pngFree);
    if (reader.png) reader.info = png_create_info_struct(reader.png);
    if (!reader.png || !reader.info) throw std::bad_alloc();
    png_set_read_fn(reader.png, &source, pngRead);
    // Checksums are not checked, as they never were: a picture that printed keeps printing.
    png_set_crc_action(reader.png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
    png_set_option(reader.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif

    uint32_t w = 0, h = 0;
    if (!pngHeader(reader.png, reader.info, w, h)) {
        if (source.outOfMemory) throw std::bad_alloc();
        return std::nullopt;
    }
    RgbPixels out = blankPixels(w, h);
    std::vector<png_bytep> rows(h);
    for (uint32_t y = 0; y < h; ++y) rows[y] = out.rgb.data() + static_cast<size_t>(y) * w * 3;
    if (!pngRows(reader.png, rows.data())) {
        if (source.outOfMemory) throw std::bad_alloc();
        return std::nullopt;
    }
    return out;
}

// ---- JPEG ----

// A progressive JPEG may hold any number of scans, each a pass over the whole picture: a few kB
// of scan headers would keep the decoder busy for minutes. Real pictures have about ten.
constexpr int kMaxJpegScans = 500;

struct JpegErrors {
    jpeg_error_mgr mgr;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
};

void jpegFail(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegErrors *>(cinfo->err)->jump, 1); }
void jpegMessage(j_common_ptr, int) {}

void jpegProgress(j_common_ptr cinfo) {
    auto *d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxJpegScans) {
        cinfo->err->msg_code = JERR_NOT_COMPILED;
        cinfo->err->error_exit(cinfo);
    }
}

struct JpegReader {
    jpeg_decompress_struct cinfo{};
    JpegErrors errors{};
    bool created = false;
    ~JpegReader() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
    bool outOfMemory() const { return errors.mgr.msg_code == JERR_OUT_OF_MEMORY; }
};

bool jpegHeader(JpegReader &r, const std::vector<uint8_t> &bytes, uint32_t &w, uint32_t &h) {
    j_decompress_ptr cinfo = &r.cinfo;
    cinfo->err = jpeg_std_error(&r.errors.mgr);
    r.errors.mgr.error_exit = jpegFail;
    r.errors.mgr.emit_message = jpegMessage;
    if (setjmp(r.errors.jump)) return false;
    jpeg_create_decompress(cinfo);
    r.created = true;
    r.errors.progress.progress_monitor = jpegProgress;
    cinfo->progress = &r.errors.progress;
    jpeg_mem_src(cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) return false;
    w = cinfo->image_width;
    h = cinfo->image_height;
    if (!fits(w, h)) return false;
    // libjpeg converts every colour space but CMYK and YCCK to RGB; those two come out as CMYK.
    const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(cinfo);
    return cinfo->output_width == w && cinfo->output_height == h && cinfo->output_components == (cmyk ? 4 : 3);
}

// Inverted CMYK as Adobe stores it: the colour channel scaled by K, rounded as x * k / 255.
uint8_t cmykChannel(uint8_t x, uint8_t k) {
    unsigned t = x * k + 128;
    return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

bool jpegRows(JpegReader &r, RgbPixels &out, uint8_t *cmykRow) {
    j_decompress_ptr cinfo = &r.cinfo;
    if (setjmp(r.errors.jump)) return false;
    const size_t w = static_cast<size_t>(out.width);
    while (cinfo->output_scanline < cinfo->output_height) {
        uint8_t *dst = out.rgb.data() + cinfo->output_scanline * w * 3;
        JSAMPROW row = cmykRow ? cmykRow : dst;
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1) return false;
        if (cmykRow) {
            for (size_t x = 0; x < w; ++x) {
                const uint8_t *p = cmykRow + 4 * x;
                for (int c = 0; c < 3; ++c) dst[3 * x + c] = cmykChannel(p[c], p[3]);
            }
        }
    }
    return true;
}

std::optional<RgbPixels> decodeJpeg(const std::vector<uint8_t> &bytes) {
    JpegReader reader;
    uint32_t w = 0, h = 0;
    if (!jpegHeader(reader, bytes, w, h)) {
        if (reader.outOfMemory()) throw std::bad_alloc();
        return std::nullopt;
    }
    RgbPixels out = blankPixels(w, h);
    std::vector<uint8_t> cmykRow(reader.cinfo.output_components == 4 ? static_cast<size_t>(w) * 4 : 0);
    if (!jpegRows(reader, out, cmykRow.empty() ? nullptr : cmykRow.data())) {
        if (reader.outOfMemory()) throw std::bad_alloc();
        return std::nullopt;
    }
    return out;
}

// ---- BMP and GIF ----

// The rows of a BMP whose header gives `height`: a negative height is a BMP stored top row first,
// which stb_image decodes at the height's magnitude.
uint64_t bmpRows(int64_t height) { return static_cast<uint64_t>(height < 0 ? -height : height); }

std::optional<RgbPixels> decodeStb(const std::vector<uint8_t> &bytes) {
    if (bytes.size() > 0x7FFFFFFF) return std::nullopt;
    const int len = static_cast<int>(bytes.size());
    int w = 0, h = 0;
    if (!stbpicture::size(bytes.data(), len, w, h) || w < 0) return std::nullopt;
    const uint64_t rows = bmpRows(h);
    if (!fits(static_cast<uint64_t>(w), rows)) return std::nullopt;
    RgbPixels out = blankPixels(static_cast<uint32_t>(w), static_cast<uint32_t>(rows));
    int gotW = 0, gotH = 0;
    bool outOfMemory = false;
    uint8_t *pixels = stbpicture::load(bytes.data(), len, gotW, gotH, outOfMemory);
    if (!pixels) {
        if (outOfMemory) throw std::bad_alloc();
        return std::nullopt;
    }
    const bool same = gotW == w && gotH >= 0 && static_cast<uint64_t>(gotH) == rows;
    if (same) std::memcpy(out.rgb.data(), pixels, out.rgb.size());
    stbpicture::release(pixels);
    if (!same) return std::nullopt;
    return out;
}

}  // namespace

std::optional<RgbPixels> decodePicture(const uint8_t *data, size_t size) {
    if (!data || size == 0) return std::nullopt;
    const std::vector<uint8_t> bytes(data, data + size);
    if (startsWith(bytes, "\x89PNG\r\n\x1A\n", 8)) return decodePng(bytes);
    if (startsWith(bytes, "\xFF\xD8", 2)) return decodeJpeg(bytes);
    if (startsWith(bytes, "BM", 2) || startsWith(bytes, "GIF87a", 6) || startsWith(bytes, "GIF89a", 6))
        return decodeStb(bytes);
    return std::nullopt;
}
