// The raster fast paths against the plain ones they replace: dot rows built pixel by pixel and
// packed bit by bit by EscPos::image, the Code 128 row of booleans, and the QR code's PNG decoded
// back into dots. Both sides must give the same bytes.
#include "encoding/code128.h"
#include "encoding/qrcode.h"
#include "escpos/escpos.h"
#include "escpos/picture_cache.h"
#include "escpos/raster.h"
#include "png_writer.h"

#include <gtest/gtest.h>
#include <qrencode.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Rows = EscPos::DotRows;

// A builder array as bytes; `present` false for no array. `len` is read by reference, after the
// builder in the same call has stored it.
struct Raster {
    bool present = false;
    Bytes bytes;
    bool operator==(const Raster &o) const { return present == o.present && bytes == o.bytes; }
};

void PrintTo(const Raster &r, std::ostream *os) {
    if (!r.present) {
        *os << "(no array)";
        return;
    }
    *os << r.bytes.size() << " bytes:";
    for (size_t i = 0; i < r.bytes.size() && i < 40; ++i) *os << ' ' << std::hex << int(r.bytes[i]) << std::dec;
}

Raster taken(uint8_t *array, const int &len) {
    Raster r;
    std::unique_ptr<uint8_t[]> owned(array);
    if (!array) return r;
    r.present = true;
    r.bytes.assign(array, array + len);
    return r;
}

Raster imageOf(const Rows &rows) {
    int len = 0;
    return taken(EscPos::image(rows, len), len);
}

// The gray formula written out the plain way, one pixel at a time.
Rows referenceRows(const Bytes &pixels, int w, int h, int channels, int threshold) {
    Rows rows(h, std::vector<bool>(w));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t *p = pixels.data() + channels * (y * w + x);
            const int r = p[0], g = channels >= 3 ? p[1] : p[0], b = channels >= 3 ? p[2] : p[0];
            float gray = static_cast<float>(r * 0.299);
            gray = static_cast<float>(gray + g * 0.587);
            gray = static_cast<float>(gray + b * 0.114);
            rows[y][x] = static_cast<float>(threshold) > gray;
        }
    }
    return rows;
}

Raster fast(const Bytes &pixels, int w, int h, int channels, int threshold) {
    static const uint8_t none = 0;  // a picture of width 0 still has an address
    int len = -7;
    return taken(raster::fromPixels(pixels.empty() ? &none : pixels.data(), w, h, channels, threshold, len), len);
}

TEST(PixelRaster, MatchesThePlainPathOnRandomPictures) {
    std::mt19937 rng(2102);
    // Values near the edges of the formula: gray levels whose sums round onto the threshold.
    const uint8_t edges[] = {0, 1, 2, 76, 77, 127, 128, 129, 149, 150, 151, 178, 179, 254, 255};
    const int thresholds[] = {-5, 0, 1, 76, 77, 128, 149, 150, 151, 179, 255, 256, 300};
    for (int round = 0; round < 400; ++round) {
        const int w = static_cast<int>(rng() % 41), h = 1 + static_cast<int>(rng() % 9);
        const int channels = 1 + static_cast<int>(rng() % 4);
        Bytes pixels(static_cast<size_t>(w * h * channels));
        for (uint8_t &v : pixels) v = round % 2 ? static_cast<uint8_t>(rng()) : edges[rng() % sizeof edges];
        const int threshold =
            round % 3 ? thresholds[rng() % (sizeof thresholds / sizeof *thresholds)] : static_cast<int>(rng() % 258);
        ASSERT_EQ(fast(pixels, w, h, channels, threshold), imageOf(referenceRows(pixels, w, h, channels, threshold)))
            << w << "x" << h << " channels " << channels << " threshold " << threshold;
    }
}

TEST(PixelRaster, EveryGrayLevelAgainstEveryThreshold) {
    Bytes gray(256);
    for (int v = 0; v < 256; ++v) gray[v] = static_cast<uint8_t>(v);
    for (int threshold = -1; threshold <= 257; ++threshold) {
        ASSERT_EQ(fast(gray, 256, 1, 1, threshold), imageOf(referenceRows(gray, 256, 1, 1, threshold)))
            << "threshold " << threshold;
    }
}

TEST(PixelRaster, RefusesWhatTheImageCommandCannotCarry) {
    Bytes pixel(3);
    int len = -7;
    EXPECT_EQ(raster::fromPixels(pixel.data(), 1, 0, 3, 150, len), nullptr);  // no rows, like image()
    EXPECT_EQ(raster::fromPixels(pixel.data(), -1, 1, 3, 150, len), nullptr);
    EXPECT_EQ(raster::fromPixels(pixel.data(), 1, 1, 0, 150, len), nullptr);
    EXPECT_EQ(raster::fromPixels(pixel.data(), 1, 1, 5, 150, len), nullptr);
    EXPECT_EQ(raster::fromPixels(nullptr, 1, 1, 3, 150, len), nullptr);
    EXPECT_EQ(len, -7);
    // Too many rows for the 16-bit height, and a row too wide for the 16-bit byte count; the sizes
    // are checked before a single pixel is read.
    EXPECT_EQ(raster::fromPixels(pixel.data(), 1, 65536, 1, 150, len), nullptr);
    EXPECT_EQ(raster::fromPixels(pixel.data(), 8 * 65535 + 1, 1, 1, 150, len), nullptr);
    EXPECT_EQ(len, -7);
    // A row of no dots is still an image, as it is for image().
    EXPECT_EQ(fast(Bytes(), 0, 3, 3, 150), imageOf(Rows(3)));
}

// A w x h 8-bit RGB PNG written with libpng.
std::string rgbPng(const Bytes &rgb, int w, int h) { return testsupport::png(w, h, 8, PNG_COLOR_TYPE_RGB, rgb); }

std::string randomPng(std::mt19937 &rng, int w, int h) {
    Bytes rgb(static_cast<size_t>(3 * w * h));
    for (uint8_t &v : rgb) v = static_cast<uint8_t>(rng());
    return rgbPng(rgb, w, h);
}

const uint8_t *bytesOf(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

Raster plainPicture(const std::string &picture, int threshold) {
    return imageOf(EscPos::loadImageFromMemory(bytesOf(picture), static_cast<int32_t>(picture.size()), threshold));
}

Raster fastPicture(const std::string &picture, int threshold) {
    int len = 0;
    return taken(EscPos::pictureImage(bytesOf(picture), static_cast<int32_t>(picture.size()), threshold, len), len);
}

// A w x h 24-bit BMP of random pixels, its rows stored top-down (a negative height).
std::string randomTopDownBmp(std::mt19937 &rng, int w, int h) {
    const uint32_t stride = (3 * static_cast<uint32_t>(w) + 3) / 4 * 4;
    std::string s = "BM";
    const auto put32 = [&s](uint32_t v) {
        for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
    };
    put32(54 + stride * static_cast<uint32_t>(h));
    put32(0);
    put32(54);
    put32(40);
    put32(static_cast<uint32_t>(w));
    put32(static_cast<uint32_t>(-h));
    put32(1 | 24 << 16);  // one plane, 24 bits
    for (int i = 0; i < 6; ++i) put32(0);
    for (uint32_t i = 0; i < stride * static_cast<uint32_t>(h); ++i) s += static_cast<char>(rng());
    return s;
}

TEST(PictureImage, MatchesLoadImageThenImage) {
    std::mt19937 rng(14);
    for (int round = 0; round < 60; ++round) {
        const int w = 1 + static_cast<int>(rng() % 70), h = 1 + static_cast<int>(rng() % 20);
        const std::string picture = round % 3 == 2 ? randomTopDownBmp(rng, w, h) : randomPng(rng, w, h);
        const int threshold = static_cast<int>(rng() % 300) - 20;
        const Raster fast = fastPicture(picture, threshold);
        ASSERT_TRUE(fast.present) << "round " << round;
        ASSERT_EQ(fast, plainPicture(picture, threshold)) << "round " << round;
    }
    EXPECT_FALSE(fastPicture("not a picture", 150).present);
    int len = -7;
    EXPECT_EQ(EscPos::pictureImage(nullptr, 10, 150, len), nullptr);
    EXPECT_EQ(len, -7);
}

// The plain barcode raster: one row of booleans, two a module, repeated 60 times.
Raster plainBarcode(const unsigned char *modules, size_t n) {
    std::vector<bool> row(2 * n);
    for (size_t i = 0; i < n; ++i) row[2 * i] = row[2 * i + 1] = modules[i] != 0;
    return imageOf(Rows(60, row));
}

TEST(BarcodeRaster, MatchesTheRowOfBooleans) {
    std::mt19937 rng(128);
    for (size_t n : {size_t(0), size_t(1), size_t(3), size_t(4), size_t(5), size_t(66), size_t(4095), size_t(4096)}) {
        std::vector<unsigned char> modules(n);
        for (unsigned char &m : modules) m = static_cast<unsigned char>(rng() % 3);  // any nonzero is a bar
        int len = 0;
        EXPECT_EQ(taken(raster::fromModules(modules.data(), n, 60, len), len), plainBarcode(modules.data(), n))
            << n << " modules";
    }
    for (const std::string text : {"A", "[FNC1]0101234567890128", "Hello World", "12345", "\xE4\xB8\xAD"}) {
        unsigned char modules[4096];
        const size_t allowance = code128_estimate_len(text.c_str());
        const size_t n = code128_encode_gs1(text.c_str(), modules, allowance < 4096 ? allowance : 4096);
        int len = 0;
        EXPECT_EQ(taken(EscPos::barcode(text, len), len), plainBarcode(modules, n)) << text;
    }
}

// The QR code the plain way: the PNG of qrencode, decoded with threshold 150.
Raster plainQr(const std::string &text) {
    unsigned long size = 0;
    std::unique_ptr<unsigned char, decltype(&std::free)> png(qrencode(text, size), &std::free);
    if (!png) return {};
    return imageOf(EscPos::loadImageFromMemory(png.get(), static_cast<int32_t>(size), 150));
}

// Bytes a version holds in 8-bit mode at level L (the QR code standard's capacity table).
constexpr int kByteCapacityL[40] = {17,   32,   53,   78,   106,  134,  154,  192,  230,  271,  321,  367,  425,  458,
                                    520,  586,  644,  718,  792,  858,  929,  1003, 1091, 1171, 1273, 1367, 1465, 1528,
                                    1628, 1732, 1840, 1952, 2068, 2188, 2303, 2431, 2563, 2699, 2809, 2953};

TEST(QrRaster, MatchesThePngPathForEveryVersion) {
    std::mt19937 rng(40);
    std::string letters(2953, ' ');
    for (char &c : letters) c = static_cast<char>('a' + rng() % 26);  // lower case stays in 8-bit mode
    for (int version = 1; version <= 40; ++version) {
        // The fullest and the emptiest text of this version.
        const int lengths[] = {kByteCapacityL[version - 1], version == 1 ? 1 : kByteCapacityL[version - 2] + 1};
        for (int length : lengths) {
            const std::string text = letters.substr(0, static_cast<size_t>(length));
            std::unique_ptr<QRcode, decltype(&QRcode_free)> code(encodeQrSymbol(text), QRcode_free);
            ASSERT_TRUE(code);
            ASSERT_EQ(code->version, version) << length << " bytes";
            int len = 0;
            const Raster direct = taken(EscPos::qrCode(text, len), len);
            ASSERT_TRUE(direct.present);
            ASSERT_EQ(direct, plainQr(text)) << "version " << version << ", " << length << " bytes";
        }
    }
}

TEST(QrRaster, MatchesThePngPathForMixedTexts) {
    std::mt19937 rng(1103);
    const std::string alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:abcxyz\xE4\xB8\xAD";
    for (int round = 0; round < 40; ++round) {
        std::string text(1 + rng() % 300, ' ');
        for (char &c : text) c = alphabet[rng() % alphabet.size()];
        int len = 0;
        ASSERT_EQ(taken(EscPos::qrCode(text, len), len), plainQr(text)) << text;
    }
    // Both stop at a zero byte.
    int len = 0;
    EXPECT_EQ(taken(EscPos::qrCode(std::string("ab\0cd", 5), len), len), plainQr("ab"));
}

Raster cached(const std::string &picture, int threshold) {
    auto image = cachedPictureImage(bytesOf(picture), picture.size(), threshold);
    Raster r;
    if (!image) return r;
    r.present = true;
    r.bytes.assign(image->begin(), image->end());
    return r;
}

TEST(PictureCache, AnswersForTheBytesAndThresholdGiven) {
    std::mt19937 rng(7);
    const std::string a = randomPng(rng, 33, 9), b = randomPng(rng, 20, 4);
    for (int repeat = 0; repeat < 2; ++repeat) {
        EXPECT_EQ(cached(a, 150), plainPicture(a, 150));
        EXPECT_EQ(cached(a, 150), plainPicture(a, 150));
        EXPECT_EQ(cached(a, 90), plainPicture(a, 90));
        EXPECT_EQ(cached(b, 90), plainPicture(b, 90));
        EXPECT_FALSE(cached("junk", 90).present);
        EXPECT_EQ(cached(a, 90), plainPicture(a, 90));
    }
    EXPECT_EQ(cachedPictureImage(nullptr, 10, 150), nullptr);
}

TEST(PictureCache, SameBufferWithNewContentsIsDecodedAgain) {
    std::mt19937 rng(8);
    const std::string first = randomPng(rng, 16, 16), second = randomPng(rng, 16, 16);
    ASSERT_EQ(first.size(), second.size());
    std::string buffer = first;
    ASSERT_EQ(cached(buffer, 150), plainPicture(first, 150));
    std::memcpy(&buffer[0], second.data(), second.size());  // same address, same size
    EXPECT_EQ(cached(buffer, 150), plainPicture(second, 150));
    // A change in the last byte only (here: an unreadable picture) is seen too.
    buffer.back() ^= 0x55;
    EXPECT_EQ(cached(buffer, 150), plainPicture(buffer, 150));
}

TEST(PictureCache, BytesThatAreNoPictureLeaveTheEntryInPlace) {
    std::mt19937 rng(11);
    const std::string logo = randomPng(rng, 24, 8);
    const auto first = cachedPictureImage(bytesOf(logo), logo.size(), 150);
    ASSERT_TRUE(first);
    EXPECT_EQ(cachedPictureImage(bytesOf(logo), logo.size(), 150), first);  // a hit gives the kept image
    const std::string others[] = {"not a picture", std::string("\x89PNG\r\n\x1A\n\0\0\0\0", 12), "BM"};
    for (const std::string &other : others) EXPECT_EQ(cachedPictureImage(bytesOf(other), other.size(), 150), nullptr);
    EXPECT_EQ(cachedPictureImage(bytesOf(logo), logo.size(), 150), first);
}

TEST(PictureCache, PicturesAboveTheLimitAreStillDrawn) {
    std::mt19937 rng(9);
    const int w = 600, h = 600;  // about 1 MB of incompressible pixels
    const std::string big = randomPng(rng, w, h);
    ASSERT_GT(big.size(), kPictureCacheLimit);
    EXPECT_EQ(cached(big, 120), plainPicture(big, 120));
    EXPECT_EQ(cached(big, 120), plainPicture(big, 120));
}

TEST(PictureCache, ThreadsSharingItGetTheirOwnPictures) {
    std::mt19937 rng(10);
    std::vector<std::string> pictures;
    std::vector<Raster> expected;
    for (int i = 0; i < 3; ++i) pictures.push_back(randomPng(rng, 24 + i, 8));
    for (int i = 0; i < 6; ++i) expected.push_back(plainPicture(pictures[i % 3], i < 3 ? 150 : 100));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int call = 0; call < 300; ++call) {
                // Runs of the same picture, so that hits and replacements both happen.
                const int i = (t + call / 7) % 6;
                if (!(cached(pictures[i % 3], i < 3 ? 150 : 100) == expected[i])) ++wrong;
            }
        });
    }
    for (auto &thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
