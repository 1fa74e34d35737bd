#include "encoding/qrcode.h"

#include <png.h>

#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kPixelsPerModule = kQrPixelsPerModule;
constexpr int kMarginModules = kQrMarginModules;
constexpr int kMarginPixels = kMarginModules * kPixelsPerModule;
// 72 dots per inch.
constexpr png_uint_32 kPixelsPerMetre = 2834;

struct PngWriteState {
    unsigned char *data = nullptr;
    unsigned long size = 0;
    // Set when the buffer could not grow, a failure that has no message of its own.
    bool outOfMemory = false;
};

void writeRepeated(png_structp png, png_bytep row, int times) {
    for (int i = 0; i < times; ++i) png_write_row(png, row);
}

// Everything that can raise a libpng error. libpng longjmps back here, so this frame and the
// callbacks under it hold no object with a destructor, and nothing set after setjmp is read after
// the jump; the caller releases the structures, the row and the written bytes.
bool writeQrImage(png_structp png, png_infop info, const QRcode *code, png_bytep row, size_t rowBytes,
                  png_uint_32 side, PngWriteState *state) {
    if (setjmp(png_jmpbuf(png))) return false;

    png_color palette[2] = {{0, 0, 0}, {255, 255, 255}};
    png_byte alpha[2] = {255, 255};
    png_set_PLTE(png, info, palette, 2);
    png_set_tRNS(png, info, alpha, 2, nullptr);
    png_set_IHDR(png, info, side, side, 1, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(png, info, kPixelsPerMetre, kPixelsPerMetre, PNG_RESOLUTION_METER);
    png_set_write_fn(png, state, appendPngBytes, nullptr);
    png_write_info(png, info);

    std::memset(row, 0xFF, rowBytes);
    writeRepeated(png, row, kMarginPixels);
    const int width = code->width;
    for (int y = 0; y < width; ++y) {
        std::memset(row, 0xFF, rowBytes);
        for (int x = 0; x < width; ++x) {
            if (!(code->data[y * width + x] & 1)) continue;
            for (int p = kMarginPixels + kPixelsPerModule * x, end = p + kPixelsPerModule; p < end; ++p)
                row[p / 8] &= static_cast<png_byte>(~(0x80u >> (p % 8)));
        }
        writeRepeated(png, row, kPixelsPerModule);
    }
    std::memset(row, 0xFF, rowBytes);
    writeRepeated(png, row, kMarginPixels);
    png_write_end(png, info);
    return true;
}

}  // namespace

void appendPngBytes(png_struct_def *png, unsigned char *data, size_t length) {
    auto *state = static_cast<PngWriteState *>(png_get_io_ptr(png));
    if (length == 0) return;
    unsigned char *grown = nullptr;
    if (length <= ULONG_MAX - state->size)
        grown = static_cast<unsigned char *>(state->data ? std::realloc(state->data, state->size + length)
                                                         : std::malloc(length));
    if (!grown) {
        state->outOfMemory = true;
        png_longjmp(png, 1);
    }
    std::memcpy(grown + state->size, data, length);
    state->data = grown;
    state->size += length;
}

unsigned char *renderQrPng(const QRcode *code, unsigned long &pngSize) {
    const png_uint_32 side = static_cast<png_uint_32>((code->width + 2 * kMarginModules) * kPixelsPerModule);
    const size_t rowBytes = (side + 7) / 8;
    auto *row = static_cast<png_bytep>(std::malloc(rowBytes));
    if (!row) {
        std::fputs("Failed to allocate memory.\n", stderr);
        return nullptr;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) {
        std::free(row);
        std::fputs("Failed to initialize PNG writer.\n", stderr);
        return nullptr;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::free(row);
        std::fputs("Failed to initialize PNG write.\n", stderr);
        return nullptr;
    }
    PngWriteState state;
    bool written = writeQrImage(png, info, code, row, rowBytes, side, &state);
    png_destroy_write_struct(&png, &info);
    std::free(row);
    if (!written) {
        std::free(state.data);
        if (!state.outOfMemory) std::fputs("Failed to write PNG image.\n", stderr);
        return nullptr;
    }
    pngSize = state.size;
    return state.data;
}

void reportQrTextTooLarge() { std::fputs("Failed to encode the input data: Input data too large\n", stderr); }

QRcode *encodeQrSymbol(const std::string &text) {
    // libqrencode encodes a text before it finds it too large, at a cost that grows with its
    // square, so a text that no symbol can hold is refused first, with the library's own report.
    // The text ends at its first zero byte: only its first kQrMaxText + 1 bytes are looked at.
    const bool tooLong = text.size() > kQrMaxText && !std::memchr(text.data(), 0, kQrMaxText + 1);
    errno = tooLong ? ERANGE : 0;
    QRcode *code = tooLong ? nullptr : QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
    if (!code) {
        if (errno == ERANGE)
            reportQrTextTooLarge();
        else
            std::perror("Failed to encode the input data");
    }
    return code;
}

unsigned char *qrencode(const std::string &text, unsigned long &pngSize) {
    QRcode *code = encodeQrSymbol(text);
    if (!code) return nullptr;
    unsigned long size = 0;
    unsigned char *png = renderQrPng(code, size);
    QRcode_free(code);
    if (png) pngSize = size;
    return png;
}
