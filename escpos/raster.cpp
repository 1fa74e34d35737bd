#include "escpos/raster.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr uint8_t ESC = 0x1B, GS = 0x1D;
constexpr size_t kHeaderBytes = 11, kTrailerBytes = 2;

// An image of `h` rows of `bpl` bytes: the array with its header and trailer written, the rows
// left for the caller (from `rows`). Null when the sizes do not fit the command or an int.
uint8_t *allocateImage(size_t bpl, size_t h, int &len, uint8_t *&rows) {
    if (h == 0 || bpl > 0xFFFF || h > 0xFFFF || bpl * h > static_cast<size_t>(INT_MAX) - kHeaderBytes - kTrailerBytes)
        return nullptr;
    const size_t total = bpl * h + kHeaderBytes + kTrailerBytes;
    auto *out = new uint8_t[total];
    // ESC 3 0: line spacing 0, so that consecutive images join; then GS v 0, normal size.
    const uint8_t header[kHeaderBytes] = {ESC,
                                          0x33,
                                          0x00,
                                          GS,
                                          0x76,
                                          0x30,
                                          0x00,
                                          static_cast<uint8_t>(bpl & 0xFF),
                                          static_cast<uint8_t>(bpl >> 8),
                                          static_cast<uint8_t>(h & 0xFF),
                                          static_cast<uint8_t>(h >> 8)};
    std::memcpy(out, header, kHeaderBytes);
    // ESC 2: default line spacing.
    out[total - 2] = ESC;
    out[total - 1] = 0x32;
    rows = out + kHeaderBytes;
    len = static_cast<int>(total);
    return out;
}

// The products of the gray formula, one table a channel. Each is the exact double product (the
// red one already stored as float), so the sums below round like the plain formula.
struct GrayTables {
    float red[256];
    double green[256], blue[256];
    GrayTables() {
        for (int v = 0; v < 256; ++v) {
            red[v] = static_cast<float>(v * 0.299);
            green[v] = v * 0.587;
            blue[v] = v * 0.114;
        }
    }
};
const GrayTables kGray;

// Whether the pixel is a black dot: gray = R x 0.299, + G x 0.587, + B x 0.114, each step computed
// in double and stored in float, then compared with the threshold in float.
inline bool isBlack(uint8_t r, uint8_t g, uint8_t b, float limit) {
    float gray = static_cast<float>(kGray.red[r] + kGray.green[g]);
    gray = static_cast<float>(gray + kGray.blue[b]);
    return limit > gray;
}

template <int Channels>
void packRows(const uint8_t *pixels, size_t w, size_t h, size_t bpl, float limit, uint8_t *rows) {
    const uint8_t *p = pixels;
    for (size_t y = 0; y < h; ++y, rows += bpl) {
        std::memset(rows, 0, bpl);
        for (size_t x = 0; x < w; ++x, p += Channels) {
            const uint8_t r = p[0];
            const uint8_t g = Channels >= 3 ? p[1] : p[0];
            const uint8_t b = Channels >= 3 ? p[2] : p[0];
            if (isBlack(r, g, b, limit)) rows[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
        }
    }
}

// Sets dots [first, first + count) of a packed row, a byte at a time.
void setDots(uint8_t *row, size_t first, size_t count) {
    size_t d = first;
    const size_t end = first + count;
    while (d < end) {
        const size_t stop = std::min(end, (d | 7) + 1);  // the end of this byte or of the run
        row[d >> 3] |= static_cast<uint8_t>((0xFFu >> (d & 7)) & ~(0xFFu >> (((stop - 1) & 7) + 1)));
        d = stop;
    }
}

// Copies the first row of `rows` into the `times` - 1 rows after it.
void repeatRow(uint8_t *rows, size_t bpl, size_t times) {
    for (size_t i = 1; i < times; ++i) std::memcpy(rows + i * bpl, rows, bpl);
}

}  // namespace

namespace raster {

uint8_t *fromPixels(const uint8_t *pixels, int width, int height, int channels, int32_t threshold, int &len) {
    if (!pixels || width < 0 || height < 0 || channels < 1 || channels > 4) return nullptr;
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    const size_t bpl = (w + 7) / 8;
    uint8_t *rows = nullptr;
    int n = 0;
    uint8_t *out = allocateImage(bpl, h, n, rows);
    if (!out) return nullptr;
    const float limit = static_cast<float>(threshold);
    switch (channels) {
        case 1:
            packRows<1>(pixels, w, h, bpl, limit, rows);
            break;
        case 2:
            packRows<2>(pixels, w, h, bpl, limit, rows);
            break;
        case 3:
            packRows<3>(pixels, w, h, bpl, limit, rows);
            break;
        default:
            packRows<4>(pixels, w, h, bpl, limit, rows);
            break;
    }
    len = n;
    return out;
}

uint8_t *fromModules(const unsigned char *modules, size_t count, int height, int &len) {
    if (height <= 0 || count > SIZE_MAX / 2) return nullptr;
    const size_t bpl = (2 * count + 7) / 8;
    uint8_t *rows = nullptr;
    int n = 0;
    uint8_t *out = allocateImage(bpl, static_cast<size_t>(height), n, rows);
    if (!out) return nullptr;
    std::memset(rows, 0, bpl);
    for (size_t i = 0; i < count; ++i)
        if (modules[i]) setDots(rows, 2 * i, 2);
    repeatRow(rows, bpl, static_cast<size_t>(height));
    len = n;
    return out;
}

uint8_t *fromQrCode(const QRcode &code, int dotsPerModule, int marginModules, int &len) {
    if (code.width <= 0 || dotsPerModule <= 0 || marginModules < 0) return nullptr;
    const size_t modules = static_cast<size_t>(code.width);
    const size_t dots = static_cast<size_t>(dotsPerModule), margin = static_cast<size_t>(marginModules) * dots;
    const size_t side = (modules + 2 * static_cast<size_t>(marginModules)) * dots;
    const size_t bpl = (side + 7) / 8;
    uint8_t *rows = nullptr;
    int n = 0;
    uint8_t *out = allocateImage(bpl, side, n, rows);
    if (!out) return nullptr;
    // The bits of module x in a row: the same for every row, and at most two bytes wide when a
    // module has 8 dots or fewer; wider modules are set dot run by dot run.
    struct Span {
        size_t byte;
        uint8_t first, second;
    };
    std::vector<Span> spans;
    if (dots <= 8) {
        spans.resize(modules);
        for (size_t x = 0; x < modules; ++x) {
            uint8_t pair[2] = {0, 0};
            const size_t start = margin + dots * x, byte = start >> 3;
            for (size_t d = start; d < start + dots; ++d)
                pair[(d >> 3) - byte] |= static_cast<uint8_t>(0x80u >> (d & 7));
            spans[x] = Span{byte, pair[0], pair[1]};
        }
    }
    std::memset(rows, 0, bpl * margin);
    uint8_t *row = rows + bpl * margin;
    for (size_t y = 0; y < modules; ++y, row += bpl * dots) {
        std::memset(row, 0, bpl);
        const unsigned char *line = code.data + y * modules;
        for (size_t x = 0; x < modules; ++x) {
            if (!(line[x] & 1)) continue;
            if (spans.empty()) {
                setDots(row, margin + dots * x, dots);
            } else {
                row[spans[x].byte] |= spans[x].first;
                // The second byte exists whenever the module reaches into it.
                if (spans[x].second) row[spans[x].byte + 1] |= spans[x].second;
            }
        }
        repeatRow(row, bpl, dots);
    }
    std::memset(row, 0, bpl * margin);
    len = n;
    return out;
}

}  // namespace raster
