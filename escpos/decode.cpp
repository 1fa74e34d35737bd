#include "escpos/decode.h"

#include "escpos/stb_picture.h"

#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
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

bool startsWith(const uint8_t *data, size_t size, const char *magic, size_t n) {
    return size >= n && std::memcmp(data, magic, n) == 0;
}

enum class Format { None, Png, Jpeg, Bmp, Gif };

// The format that the signature names.
Format formatOf(const uint8_t *data, size_t size) {
    if (startsWith(data, size, "\x89PNG\r\n\x1A\n", 8)) return Format::Png;
    if (startsWith(data, size, "\xFF\xD8", 2)) return Format::Jpeg;
    if (startsWith(data, size, "BM", 2)) return Format::Bmp;
    if (startsWith(data, size, "GIF87a", 6) || startsWith(data, size, "GIF89a", 6)) return Format::Gif;
    return Format::None;
}

uint32_t be16(const uint8_t *p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t *p) { return be16(p) << 16 | be16(p + 2); }
uint32_t le16(const uint8_t *p) { return static_cast<uint32_t>(p[1]) << 8 | p[0]; }
uint32_t le32(const uint8_t *p) { return le16(p + 2) << 16 | le16(p); }

// stb_image reads bytes past the end as zeros.
template <size_t N>
void headerBytes(const uint8_t *p, size_t size, uint8_t (&out)[N]) {
    std::memset(out, 0, N);
    std::memcpy(out, p, std::min(size, N));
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

// stb_image fills only the palette entries that lie between the header and the pixels, and takes
// the rest of its 256 from an uninitialised stack array: a pixel that indexes past them would print
// whatever was there. Whether every pixel that stb decodes finds its entry filled, for a BMP whose
// header stb has read as w x rows. Follows stbi__bmp_load: the entry count, the rows padded to 4
// bytes from the data offset, the bits of a byte past the width unread, zeros past the end.
bool bmpPaletteCovers(const uint8_t *p, size_t size, uint64_t w, uint64_t rows) {
    if (!startsWith(p, size, "BM", 2)) return true;
    uint8_t h[30];
    headerBytes(p, size, h);
    const uint32_t headerSize = le32(h + 14);
    const bool os2 = headerSize == 12;
    const uint32_t bits = le16(h + (os2 ? 24 : 28));
    if (bits != 1 && bits != 4 && bits != 8) return true;  // no palette, or stb refuses the BMP
    const int64_t offset = static_cast<int32_t>(le32(h + 10));
    // After a 12-byte header stb counts 3-byte entries, taking 24 header bytes off where there are
    // 12, and rounds toward zero; otherwise 4-byte entries, rounded down.
    const int64_t room = os2 ? offset - 38 : offset - 14 - headerSize;
    const int64_t entries = os2 ? room / 3 : room < 0 ? -1 : room / 4;
    if (entries < 0) return false;  // stb fills no entry, yet decodes every pixel
    if (entries == 0 || entries > 256) return true;  // stb refuses these itself
    if (entries >= int64_t{1} << bits) return true;
    const unsigned perByte = 8 / bits, mask = (1u << bits) - 1;
    const uint64_t stride = ((w + perByte - 1) / perByte + 3) / 4 * 4;
    for (uint64_t y = 0, at = static_cast<uint64_t>(offset); y < rows && at < size; ++y, at += stride) {
        for (uint64_t x = 0, i = at; x < w && i < size; x += perByte, ++i) {
            const unsigned n = static_cast<unsigned>(std::min<uint64_t>(perByte, w - x));
            for (unsigned k = 1; k <= n; ++k)
                if ((p[i] >> (8 - k * bits) & mask) >= entries) return false;
        }
    }
    return true;
}

std::optional<RgbPixels> decodeStb(const std::vector<uint8_t> &bytes) {
    if (bytes.size() > 0x7FFFFFFF) return std::nullopt;
    const int len = static_cast<int>(bytes.size());
    int w = 0, h = 0;
    if (!stbpicture::size(bytes.data(), len, w, h) || w < 0) return std::nullopt;
    const uint64_t rows = bmpRows(h);
    if (!fits(static_cast<uint64_t>(w), rows)) return std::nullopt;
    if (!bmpPaletteCovers(bytes.data(), bytes.size(), static_cast<uint64_t>(w), rows)) return std::nullopt;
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

// ---- Headers read in place ----
//
// Each test below refuses only what its decoder refuses too; where the header is not where it is
// looked for, the decoder decides. Every read is checked against the size on its own, so bytes
// that change meanwhile may mislead the answer but never a read; the decoder checks its copy again.

// libpng reads the chunks ahead of IHDR one after the other, each whole, and refuses one whose
// type is not four ASCII letters; the size comes from IHDR. A chunk that runs past the bytes
// leaves no IHDR to read.
bool pngHeaderFits(const uint8_t *p, size_t size) {
    size_t at = 8;
    for (;;) {
        if (size - at < 8) return false;
        for (size_t i = at + 4; i < at + 8; ++i) {
            const uint8_t c = p[i];
            if (c < 'A' || c > 'z' || (c > 'Z' && c < 'a')) return false;
        }
        if (std::memcmp(p + at + 4, "IHDR", 4) == 0)
            return size - at >= 8 + 13 + 4 && fits(be32(p + at + 8), be32(p + at + 12));
        // The chunk's data and its checksum.
        const uint64_t rest = uint64_t{be32(p + at)} + 4;
        if (size - at - 8 < rest) return false;
        at += 8 + static_cast<size_t>(rest);
    }
}

// libjpeg takes the size from the first frame header (SOFn). It looks for each marker as below:
// bytes up to an FF are skipped, then fill bytes FF, and FF 00 is no marker; a segment's length
// leads past it. Bytes that end before a frame header give libjpeg no picture; what else it
// refuses on the way is left to it.
bool jpegHeaderFits(const uint8_t *p, size_t size) {
    size_t at = 2;
    for (;;) {
        const void *ff = at < size ? std::memchr(p + at, 0xFF, size - at) : nullptr;
        if (!ff) return false;
        at = static_cast<size_t>(static_cast<const uint8_t *>(ff) - p);
        while (at < size && p[at] == 0xFF) ++at;
        if (at >= size) return false;
        const uint8_t code = p[at++];
        if (code == 0x00 || (code >= 0xD0 && code <= 0xD7) || code == 0x01) continue;  // no length
        if (code == 0xD8 || code == 0xD9 || code == 0xDA) return true;
        if (size - at < 2) return true;
        // C4 (Huffman tables) and CC (arithmetic coding) share the frame headers' range.
        if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xCC) {
            if (size - at < 7) return true;
            return fits(be16(p + at + 5), be16(p + at + 3));
        }
        // A length below 2 is taken as 2 (the length's own bytes), or is libjpeg's error.
        at += std::max<uint32_t>(be16(p + at), 2);
    }
}

// stb_image knows BMP headers of 12 bytes (16-bit sizes) and of 40, 56, 108 and 124 (32-bit).
bool bmpHeaderFits(const uint8_t *p, size_t size) {
    if (size > 0x7FFFFFFF) return false;
    uint8_t h[26];
    headerBytes(p, size, h);
    const uint32_t headerSize = le32(h + 14);
    if (headerSize == 12) return fits(le16(h + 18), le16(h + 20));
    if (headerSize != 40 && headerSize != 56 && headerSize != 108 && headerSize != 124) return false;
    const auto w = static_cast<int32_t>(le32(h + 18)), rows = static_cast<int32_t>(le32(h + 22));
    return w >= 0 && fits(static_cast<uint64_t>(w), bmpRows(rows));
}

bool gifHeaderFits(const uint8_t *p, size_t size) {
    if (size > 0x7FFFFFFF) return false;
    uint8_t h[10];
    headerBytes(p, size, h);
    return fits(le16(h + 6), le16(h + 8));
}

}  // namespace

bool pictureHeaderFits(const uint8_t *data, size_t size) {
    if (!data) return false;
    switch (formatOf(data, size)) {
        case Format::Png:
            return pngHeaderFits(data, size);
        case Format::Jpeg:
            return jpegHeaderFits(data, size);
        case Format::Bmp:
            return bmpHeaderFits(data, size);
        case Format::Gif:
            return gifHeaderFits(data, size);
        case Format::None:
            break;
    }
    return false;
}

std::optional<RgbPixels> decodePicture(const uint8_t *data, size_t size) {
    // Bytes that are no picture, or whose header gives a size beyond the limits, are never copied.
    if (!pictureHeaderFits(data, size)) return std::nullopt;
    const std::vector<uint8_t> bytes(data, data + size);
    // The copy decides the decoder: the caller's bytes may have changed since they were looked at.
    switch (formatOf(bytes.data(), size)) {
        case Format::Png:
            return decodePng(bytes);
        case Format::Jpeg:
            return decodeJpeg(bytes);
        case Format::Bmp:
        case Format::Gif:
            return decodeStb(bytes);
        case Format::None:
            break;
    }
    return std::nullopt;
}
