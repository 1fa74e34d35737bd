#include "encoding/code128.h"
#include "encoding/qrcode.h"
#include "escpos/decode.h"
#include "escpos/escpos.h"
#include "escpos/raster.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

namespace {

constexpr uint8_t ESC = 0x1B, GS = 0x1D;
constexpr size_t kBarcodeModules = EscPos::kBarcodeModules;
constexpr int kBarcodeHeight = 60;

EscPos::DotRows toDotRows(const std::optional<RgbPixels> &pixels, int32_t threshold) {
    EscPos::DotRows rows;
    if (!pixels) return rows;
    const int w = pixels->width, h = pixels->height;
    const float limit = static_cast<float>(threshold);
    rows.assign(h, std::vector<bool>(w, false));
    const unsigned char *p = pixels->rgb.data();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x, p += 3) {
            // Each product and sum is rounded to float, so that the edges between black and
            // white fall where they always have (gray 150 is exactly 150, white above 255).
            float gray = static_cast<float>(p[0] * 0.299);
            gray = static_cast<float>(gray + p[1] * 0.587);
            gray = static_cast<float>(gray + p[2] * 0.114);
            if (limit > gray) rows[y][x] = true;
        }
    }
    return rows;
}

}  // namespace

EscPos::DotRows EscPos::loadImageFromMemory(const uint8_t *data, int32_t size, int32_t threshold) {
    if (!data || size <= 0) return {};
    return toDotRows(decodePicture(data, static_cast<size_t>(size)), threshold);
}

EscPos::DotRows EscPos::loadImage(const std::string &path, int32_t threshold) {
    // Only a regular file holds a picture; opening a FIFO would wait for a writer.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return {};
    const std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return {};
    std::vector<uint8_t> bytes;
    uint8_t chunk[16384];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    if (std::ferror(file.get())) return {};
    return toDotRows(decodePicture(bytes.data(), bytes.size()), threshold);
}

uint8_t *EscPos::image(const DotRows &rows, int &len) {
    if (rows.empty()) return nullptr;
    const size_t w = rows.front().size();
    for (const auto &row : rows)
        if (row.size() != w) return nullptr;
    const size_t h = rows.size();
    const size_t bpl = (w + 7) / 8;
    // The header carries both sizes in 16 bits; a larger picture would desynchronise the printer.
    if (bpl > 0xFFFF || h > 0xFFFF || bpl * h > static_cast<size_t>(INT_MAX) - 13) return nullptr;

    len = static_cast<int>(bpl * h + 13);
    auto *out = new uint8_t[len];
    uint8_t *p = out;
    // ESC 3 0: line spacing 0, so that consecutive images join; then GS v 0, normal size.
    for (uint8_t b : {ESC, uint8_t(0x33), uint8_t(0x00), GS, uint8_t(0x76), uint8_t(0x30), uint8_t(0x00)}) *p++ = b;
    *p++ = static_cast<uint8_t>(bpl & 0xFF);
    *p++ = static_cast<uint8_t>(bpl >> 8);
    *p++ = static_cast<uint8_t>(h & 0xFF);
    *p++ = static_cast<uint8_t>(h >> 8);
    for (const auto &row : rows) {
        for (size_t b = 0; b < bpl; ++b) {
            uint8_t byte = 0;
            for (size_t k = 0; k < 8; ++k)
                if (8 * b + k < w && row[8 * b + k]) byte |= static_cast<uint8_t>(0x80 >> k);
            *p++ = byte;
        }
    }
    // ESC 2: default line spacing.
    *p++ = ESC;
    *p++ = 0x32;
    return out;
}

uint8_t *EscPos::pictureImage(const uint8_t *data, int32_t size, int32_t threshold, int &len) {
    if (!data || size <= 0) return nullptr;
    const std::optional<RgbPixels> pixels = decodePicture(data, static_cast<size_t>(size));
    if (!pixels) return nullptr;
    return raster::fromPixels(pixels->rgb.data(), pixels->width, pixels->height, 3, threshold, len);
}

uint8_t *EscPos::barcode(const std::string &text, int &len) {
    unsigned char modules[kBarcodeModules];
    size_t allowance = code128_estimate_len(text.c_str());
    size_t n = code128_encode_gs1(text.c_str(), modules, allowance < kBarcodeModules ? allowance : kBarcodeModules);
    return raster::fromModules(modules, n, kBarcodeHeight, len);
}

uint8_t *EscPos::qrCode(const std::string &text, int &len) {
    // The dots that the PNG of qrencode decodes to, drawn from the symbol itself.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(encodeQrSymbol(text), QRcode_free);
    if (!code) return nullptr;
    return raster::fromQrCode(*code, kQrPixelsPerModule, kQrMarginModules, len);
}
