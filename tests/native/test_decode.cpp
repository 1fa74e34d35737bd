// Picture decoding: the formats taken, the same pixels for valid pictures, and hostile pictures
// made here (bomb headers, cut files, broken tables) refused cheaply and the same on every call.
#include "escpos/decode.h"
#include "escpos/escpos.h"
#include "escpos/picture_cache.h"
#include "png_writer.h"
#include "support.h"
#include "template/receipt.h"

#include <gtest/gtest.h>
// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <jpeglib.h>

#include <stb/stb_image.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

std::optional<RgbPixels> decode(const std::string &s) {
    return decodePicture(reinterpret_cast<const uint8_t *>(s.data()), s.size());
}

void put16(std::string &s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string &s, uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// A BMP header (BITMAPINFOHEADER) of w x h at `bpp` bits, with `colours` palette entries after it.
std::string bmpHeader(uint32_t w, uint32_t h, int bpp, uint32_t colours, uint32_t pixelBytes) {
    std::string s = "BM";
    const uint32_t offset = 54 + 4 * colours;
    put32(s, offset + pixelBytes);
    put32(s, 0);
    put32(s, offset);
    put32(s, 40);
    put32(s, w);
    put32(s, h);
    put16(s, 1);
    put16(s, bpp);
    put32(s, 0);
    put32(s, pixelBytes);
    put32(s, 0);
    put32(s, 0);
    put32(s, colours);
    put32(s, 0);
    return s;
}

// A 1 x 1 8-bit BMP whose palette has `colours` entries of the given gray and whose one pixel is
// palette index `index`.
std::string paletteBmp(uint32_t colours, uint8_t gray, uint8_t index) {
    std::string s = bmpHeader(1, 1, 8, colours, 4);
    for (uint32_t i = 0; i < colours; ++i) s += std::string{char(gray), char(gray), char(gray), 0};
    s += std::string{char(index), 0, 0, 0};
    return s;
}

// A BMP of w x h pixels, given as R, G, B bytes top row first: 24-bit, or 8-bit with a palette of
// the picture's colours; with the 40-byte header or the 124-byte V5 header; its rows stored
// bottom-up as usual or, with a negative height, top-down.
std::string bmpPicture(int w, int h, const Bytes &rgb, int bits, uint32_t headerSize, bool topDown) {
    std::map<uint32_t, uint8_t> palette;
    Bytes indexes;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        const uint32_t colour = uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2];
        indexes.push_back(palette.emplace(colour, static_cast<uint8_t>(palette.size())).first->second);
    }
    const uint32_t colours = bits == 8 ? static_cast<uint32_t>(palette.size()) : 0;
    const uint32_t stride = (static_cast<uint32_t>(bits / 8 * w) + 3) / 4 * 4;
    const uint32_t offset = 14 + headerSize + 4 * colours;
    std::string s = "BM";
    put32(s, offset + stride * static_cast<uint32_t>(h));
    put32(s, 0);
    put32(s, offset);
    put32(s, headerSize);
    put32(s, static_cast<uint32_t>(w));
    put32(s, topDown ? static_cast<uint32_t>(-h) : static_cast<uint32_t>(h));
    put16(s, 1);
    put16(s, static_cast<uint32_t>(bits));
    put32(s, 0);  // no compression
    put32(s, stride * static_cast<uint32_t>(h));
    put32(s, 2835);
    put32(s, 2835);
    put32(s, colours);
    put32(s, 0);
    s.append(headerSize - 40, '\0');  // V5: masks, colour space and intent, unused without bit fields
    std::vector<std::string> entries(colours);
    for (const auto &[colour, index] : palette)
        if (bits == 8)
            entries[index] = std::string{char(colour & 0xFF), char((colour >> 8) & 0xFF), char(colour >> 16), 0};
    for (const std::string &e : entries) s += e;
    for (int i = 0; i < h; ++i) {
        const int y = topDown ? i : h - 1 - i;
        std::string row;
        for (int x = 0; x < w; ++x) {
            const size_t at = static_cast<size_t>(y * w + x);
            if (bits == 8)
                row += static_cast<char>(indexes[at]);
            else
                row += std::string{char(rgb[3 * at + 2]), char(rgb[3 * at + 1]), char(rgb[3 * at])};
        }
        row.resize(stride, '\0');
        s += row;
    }
    return s;
}

std::string gifHeader(uint16_t w, uint16_t h) {
    std::string s = "GIF89a";
    put16(s, w);
    put16(s, h);
    s += std::string{'\x80', 0, 0};  // a global palette of 2 colours
    s += std::string(6, '\0');
    s += ',';  // image descriptor covering the screen
    put16(s, 0);
    put16(s, 0);
    put16(s, w);
    put16(s, h);
    s += std::string{0, 2, 2, '\x4C', 1, 0, 0};
    return s;
}

std::string tgaHeader(uint16_t w, uint16_t h) {
    std::string s{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16(s, w);
    put16(s, h);
    s += std::string{24, 0};
    return s;
}

using testsupport::png;

// A baseline JPEG written by libjpeg: w x h of one colour (RGB or CMYK samples), optionally with
// the size in its frame header replaced afterwards.
std::string jpeg(int w, int h, const Bytes &colour, J_COLOR_SPACE space) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = static_cast<int>(colour.size());
    c.in_color_space = space;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    jpeg_start_compress(&c, TRUE);
    Bytes row;
    for (int x = 0; x < w; ++x) row.insert(row.end(), colour.begin(), colour.end());
    while (c.next_scanline < c.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    std::string out(reinterpret_cast<char *>(mem), size);
    jpeg_destroy_compress(&c);
    std::free(mem);
    return out;
}

// The offset of the first marker FF `code` in a JPEG.
size_t marker(const std::string &j, uint8_t code) {
    for (size_t i = 0; i + 1 < j.size(); ++i)
        if (uint8_t(j[i]) == 0xFF && uint8_t(j[i + 1]) == code) return i;
    return std::string::npos;
}

std::string withJpegSize(std::string j, uint16_t w, uint16_t h) {
    const size_t sof = marker(j, 0xC0);
    if (sof == std::string::npos) return {};
    j[sof + 5] = char(h >> 8), j[sof + 6] = char(h & 0xFF);
    j[sof + 7] = char(w >> 8), j[sof + 8] = char(w & 0xFF);
    return j;
}

// The PNG with the size in its IHDR replaced (and the chunk's CRC made to match).
std::string withPngSize(std::string p, uint32_t w, uint32_t h) {
    for (int i = 0; i < 4; ++i) {
        p[16 + i] = char(w >> (24 - 8 * i));
        p[20 + i] = char(h >> (24 - 8 * i));
    }
    const uint32_t crc = crc32(0, reinterpret_cast<const Bytef *>(p.data() + 12), 17);
    for (int i = 0; i < 4; ++i) p[29 + i] = char(crc >> (24 - 8 * i));
    return p;
}

Bytes solid(int n, const Bytes &rgb) {
    Bytes out;
    for (int i = 0; i < n; ++i) out.insert(out.end(), rgb.begin(), rgb.end());
    return out;
}

TEST(Decode, OnlyPngJpegBmpAndGifAreTaken) {
    // A 2 x 1 picture, black and white, in the formats stb_image also reads.
    const std::string others[] = {
        std::string("P6\n2 1\n255\n") + std::string{0, 0, 0, char(255), char(255), char(255)},
        std::string("P5\n2 1\n255\n") + std::string{0, char(255)},
        tgaHeader(2, 1) + std::string{0, 0, 0, char(255), char(255), char(255)},
        std::string("8BPS") + std::string(40, '\0'),
        std::string("#?RADIANCE\n") + std::string(40, '\0'),
    };
    for (const std::string &s : others) EXPECT_FALSE(decode(s)) << s.substr(0, 4);

    auto bmp = decode(bmpHeader(2, 1, 24, 0, 8) + std::string{0, 0, 0, char(255), char(255), char(255), 0, 0});
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->rgb, (Bytes{0, 0, 0, 255, 255, 255}));
}

TEST(Decode, PngSamplesAreTakenAsStored) {
    struct Case {
        const char *what;
        std::string picture;
        Bytes rgb;
    };
    const Case cases[] = {
        // 16-bit samples keep their high byte: 0x95FF is 149, 0x9600 is 150.
        {"16-bit gray", png(2, 1, 16, PNG_COLOR_TYPE_GRAY, {0x95, 0xFF, 0x96, 0x00}), {149, 149, 149, 150, 150, 150}},
        {"1-bit gray", png(2, 1, 1, PNG_COLOR_TYPE_GRAY, {0x80}), {255, 255, 255, 0, 0, 0}},
        {"gray and alpha", png(1, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, {0x40, 0x00}), {0x40, 0x40, 0x40}},
        {"palette",
         png(2, 1, 8, PNG_COLOR_TYPE_PALETTE, {1, 0}, false, {{10, 20, 30}, {200, 100, 50}}),
         {200, 100, 50, 10, 20, 30}},
        {"interlaced",
         png(3, 2, 8, PNG_COLOR_TYPE_RGB, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}, true),
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
    };
    for (const Case &c : cases) {
        auto got = decode(c.picture);
        ASSERT_TRUE(got) << c.what;
        EXPECT_EQ(got->rgb, c.rgb) << c.what;
    }
}

TEST(Decode, JpegOfOneColourGivesThatColour) {
    auto black = decode(jpeg(16, 8, {0, 0, 0}, JCS_RGB));
    ASSERT_TRUE(black);
    EXPECT_EQ(black->width, 16);
    EXPECT_EQ(black->height, 8);
    for (uint8_t v : black->rgb) EXPECT_LE(v, 2);
    auto white = decode(jpeg(8, 8, {255, 255, 255}, JCS_RGB));
    ASSERT_TRUE(white);
    for (uint8_t v : white->rgb) EXPECT_GE(v, 253);
    // CMYK as Adobe writes it, inverted: 255 is no ink. K = 0 (full black ink) is black.
    auto paper = decode(jpeg(8, 8, {255, 255, 255, 255}, JCS_CMYK));
    ASSERT_TRUE(paper);
    for (uint8_t v : paper->rgb) EXPECT_GE(v, 253);
    auto ink = decode(jpeg(8, 8, {255, 255, 255, 0}, JCS_CMYK));
    ASSERT_TRUE(ink);
    for (uint8_t v : ink->rgb) EXPECT_LE(v, 2);
}

// Hostile pictures that claim sizes no receipt picture has. Each must be refused at once; under
// an address-space cap a decoder that allocated their pixels would fail instead.
std::vector<std::pair<std::string, std::string>> bombs() {
    std::string bmpTall = bmpHeader(4105, 145667, 1, 2, 0);
    bmpTall += std::string{0, 0, 0, 0, char(255), char(255), char(255), 0};
    bmpTall.resize(365, '\xAA');
    std::string tga = tgaHeader(26000, 27000);
    return {
        {"TGA 26000 x 27000", tga},
        {"BMP 26000 x 27000", bmpHeader(26000, 27000, 24, 0, 0)},
        {"GIF 26000 x 27000", gifHeader(26000, 27000)},
        {"JPEG 32777 x 16387", withJpegSize(jpeg(16, 16, {9, 9, 9}, JCS_RGB), 32777, 16387)},
        {"JPEG 4100 x 4100", withJpegSize(jpeg(16, 16, {9, 9, 9}, JCS_RGB), 4100, 4100)},
        {"BMP 4105 x 145667", bmpTall},
        // A negative height is a top-down BMP; its magnitude is held to the limits.
        {"BMP 26000 x -27000", bmpHeader(26000, static_cast<uint32_t>(-27000), 24, 0, 0)},
        {"BMP 1 x -65536", bmpHeader(1, static_cast<uint32_t>(-65536), 24, 0, 0)},
        {"BMP 1 x INT_MIN", bmpHeader(1, 0x80000000u, 24, 0, 0)},
        {"BMP 4001 x -4000", bmpHeader(4001, static_cast<uint32_t>(-4000), 24, 0, 0)},
        {"PNG 65536 x 1", withPngSize(png(1, 1, 8, PNG_COLOR_TYPE_GRAY, {0}), 8 * 65535 + 1, 1)},
        {"PNG 4001 x 4000", withPngSize(png(1, 1, 8, PNG_COLOR_TYPE_GRAY, {0}), 4001, 4000)},
    };
}

TEST(Decode, BombHeadersAreRefusedAtOnce) {
    for (const auto &[what, picture] : bombs()) {
        ASSERT_FALSE(picture.empty()) << what;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(decode(picture)) << what;
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(ms, 50) << what;
    }
}

TEST(DecodeDeathTest, BombHeadersAllocateNoPixels) {
    if (testsupport::kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space cap";
    const auto pictures = bombs();
    EXPECT_EXIT(
        {
            if (!testsupport::limitAddressSpace(64 << 20)) std::_Exit(2);
            for (const auto &entry : pictures)
                if (decode(entry.second)) std::_Exit(3);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Decode, PicturesAtTheLimitsStillDecode) {
    // 4000 x 4000 is 16 million pixels exactly.
    auto big = decode(png(4000, 4000, 1, PNG_COLOR_TYPE_GRAY, Bytes(500 * 4000, 0)));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->rgb.size(), 3u * 4000 * 4000);
    auto wide = decode(png(8 * 65535, 1, 1, PNG_COLOR_TYPE_GRAY, Bytes(65535, 0xFF)));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->width, 8 * 65535);
    auto tall = decode(bmpPicture(1, 65535, solid(65535, {0, 0, 0}), 24, 40, true));
    ASSERT_TRUE(tall);
    EXPECT_EQ(tall->height, 65535);
}

// A 3 x 4 picture whose rows all differ and are not mirror images: black, white, black on top.
const Bytes kPicture = {0,   0,   0,   255, 255, 255, 0,   0,   0,    //
                        255, 255, 255, 255, 255, 255, 255, 255, 255,  //
                        90,  90,  90,  255, 255, 255, 255, 255, 255,  //
                        255, 255, 255, 0,   0,   0,   90,  90,  90};

// The pixels that stb_image gives for the bytes, asked for three channels.
std::optional<RgbPixels> stbDecode(const std::string &s) {
    int w = 0, h = 0, channels = 0;
    std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> pixels(
        stbi_load_from_memory(reinterpret_cast<const stbi_uc *>(s.data()), static_cast<int>(s.size()), &w, &h,
                              &channels, 3),
        stbi_image_free);
    if (!pixels) return std::nullopt;
    RgbPixels out;
    out.width = w;
    out.height = h;
    out.rgb.assign(pixels.get(), pixels.get() + static_cast<size_t>(w) * h * 3);
    return out;
}

Bytes pictureRaster(const std::string &s, int threshold) {
    int len = 0;
    const std::unique_ptr<uint8_t[]> r(EscPos::pictureImage(reinterpret_cast<const uint8_t *>(s.data()),
                                                            static_cast<int32_t>(s.size()), threshold, len));
    return r ? Bytes(r.get(), r.get() + len) : Bytes();
}

TEST(Decode, BmpsTopDownOrBottomUpGiveThePictureAsStbImageDoes) {
    struct Case {
        const char *what;
        int bits;
        uint32_t header;
    };
    const Case cases[] = {
        {"24-bit", 24, 40}, {"8-bit palette", 8, 40}, {"24-bit V5", 24, 124}, {"8-bit palette V5", 8, 124}};
    for (const Case &c : cases) {
        for (const bool topDown : {false, true}) {
            const std::string picture = bmpPicture(3, 4, kPicture, c.bits, c.header, topDown);
            const std::string what = std::string(c.what) + (topDown ? ", top-down" : ", bottom-up");
            const auto ours = decode(picture);
            ASSERT_TRUE(ours) << what;
            EXPECT_EQ(ours->width, 3) << what;
            EXPECT_EQ(ours->height, 4) << what;
            EXPECT_EQ(ours->rgb, kPicture) << what;
            const auto reference = stbDecode(picture);
            ASSERT_TRUE(reference) << what;
            EXPECT_EQ(ours->rgb, reference->rgb) << what;
            // The same dots whichever way the rows are stored.
            const Bytes dots = pictureRaster(picture, 150);
            EXPECT_FALSE(dots.empty()) << what;
            EXPECT_EQ(dots, pictureRaster(bmpPicture(3, 4, kPicture, c.bits, c.header, !topDown), 150)) << what;
        }
    }
}

TEST(Decode, OneBlackPixelStoredTopDownMakesTheSmallestRaster) {
    EXPECT_EQ(pictureRaster(bmpPicture(1, 1, {0, 0, 0}, 24, 40, true), 150),
              (Bytes{0x1B, 0x33, 0x00, 0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0x01, 0x00, 0x80, 0x1B, 0x32}));
}

std::string pngChunk(const std::string &type, const std::string &data) {
    std::string c;
    for (int i = 0; i < 4; ++i) c += static_cast<char>(data.size() >> (24 - 8 * i));
    c += type + data;
    const uint32_t crc = crc32(0, reinterpret_cast<const Bytef *>(c.data() + 4), static_cast<uInt>(c.size() - 4));
    for (int i = 0; i < 4; ++i) c += static_cast<char>(crc >> (24 - 8 * i));
    return c;
}

TEST(Decode, TheHeaderCheckLeavesToTheDecodersWhatTheyTake) {
    // libjpeg skips bytes between segments and fill bytes before a marker; libpng takes a private
    // chunk ahead of IHDR.
    std::string skipped = jpeg(16, 8, {0, 0, 0}, JCS_RGB);
    const size_t sof = marker(skipped, 0xC0);
    ASSERT_NE(sof, std::string::npos);
    skipped.insert(sof, "junk\xFF\xFF");
    std::string chunked = png(2, 1, 8, PNG_COLOR_TYPE_GRAY, {0, 255});
    chunked.insert(8, pngChunk("prVt", "x"));
    for (const std::string &picture : {skipped, chunked}) {
        EXPECT_TRUE(pictureHeaderFits(reinterpret_cast<const uint8_t *>(picture.data()), picture.size()));
        const auto pixels = decode(picture);
        ASSERT_TRUE(pixels);
        EXPECT_LE(pixels->rgb[0], 2);  // black
    }
    // The size of the frame header behind those bytes still counts. A PNG chunk type of other bytes
    // than letters is libpng's error, bytes that end before a frame header libjpeg's.
    const std::string refused[] = {withJpegSize(skipped, 4100, 4100),
                                   std::string("\x89PNG\r\n\x1A\n") + std::string(20, '\0'),
                                   "\xFF\xD8" + std::string(100, '\0')};
    for (const std::string &picture : refused) {
        EXPECT_FALSE(pictureHeaderFits(reinterpret_cast<const uint8_t *>(picture.data()), picture.size()));
        EXPECT_FALSE(decode(picture));
    }
}

// Bytes that are no picture, or whose header asks for too much, are refused before anything copies
// them: under an address-space cap that leaves no room for a copy, each gives no picture.
TEST(DecodeDeathTest, LargeBytesThatAreNoPictureAreNeverCopied) {
    if (testsupport::kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space cap";
    const std::pair<const char *, std::string> heads[] = {
        {"zeros", ""},
        {"text", "TOTAL 9.90\nThank you, come again\n"},
        {"BMP of an unknown header", "BM"},
        {"BMP 26000 x 27000", bmpHeader(26000, 27000, 24, 0, 0)},
        {"BMP 26000 x -27000", bmpHeader(26000, static_cast<uint32_t>(-27000), 24, 0, 0)},
        {"BMP 1 x INT_MIN", bmpHeader(1, 0x80000000u, 24, 0, 0)},
        {"GIF 26000 x 27000", gifHeader(26000, 27000)},
        {"PNG 4001 x 4000", withPngSize(png(1, 1, 8, PNG_COLOR_TYPE_GRAY, {0}), 4001, 4000)},
        {"PNG without chunks", "\x89PNG\r\n\x1A\n"},
        {"PNG whose first chunk runs past the bytes", std::string("\x89PNG\r\n\x1A\n\x7F\xFF\xFF\xF0prVt", 16)},
        {"JPEG 32777 x 16387", withJpegSize(jpeg(16, 16, {9, 9, 9}, JCS_RGB), 32777, 16387)},
        {"JPEG without a frame", std::string{'\xFF', '\xD8', '\xFF', '\xFE', 0, 4, 'a', 'b', '\xFF', '\xFE', 0, 0}},
    };
    // ESC @, ESC a 1 for the picture, GS V 66 0.
    const std::string noPicture("\x1B\x40\x1B\x61\x01\x1D\x56\x42\x00", 9);
    const std::string small = bmpPicture(3, 4, kPicture, 8, 40, true);
    EXPECT_EXIT(
        {
            const size_t size = 256u << 20;
            auto *big = static_cast<uint8_t *>(std::calloc(size, 1));
            if (!big || !testsupport::limitAddressSpace(64u << 20)) std::_Exit(2);
            int failed = 0;
            for (const auto &[what, head] : heads) {
                ++failed;
                std::memset(big, 0, 4096);
                std::memcpy(big, head.data(), head.size());
                try {
                    int len = 0;
                    if (decodePicture(big, size) || cachedPictureImage(big, size, 150)) std::_Exit(10 + failed);
                    uint8_t *receipt = generateWithTemplate("[]", "{}", 80, big, static_cast<int>(size), 150, len);
                    const bool same = receipt && std::string(reinterpret_cast<char *>(receipt), len) == noPicture;
                    std::free(receipt);
                    if (!same) std::_Exit(30 + failed);
                } catch (const std::bad_alloc &) {
                    std::_Exit(50 + failed);
                }
            }
            // A picture still decodes under the cap.
            const auto pixels = decode(small);
            std::_Exit(pixels && pixels->rgb == kPicture ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

// An 8 x 8 gray progressive JPEG of `scans` DC scans (the same scan repeated; libjpeg takes it).
std::string progressiveJpeg(int scans) {
    std::string j = {'\xFF', '\xD8', '\xFF', '\xDB', 0, 67, 0};
    j.append(64, '\x01');
    j += std::string{'\xFF', '\xC2', 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0};
    j += std::string{'\xFF', '\xC4', 0, 20, 0, 1};
    j.append(16, '\0');
    for (int i = 0; i < scans; ++i) j += std::string{'\xFF', '\xDA', 0, 8, 1, 1, 0, 0, 0, 0, 0};
    return j + std::string{'\xFF', '\xD9'};
}

TEST(Decode, ProgressiveJpegOfTooManyScansIsRefused) {
    auto few = decode(progressiveJpeg(400));
    ASSERT_TRUE(few);
    EXPECT_EQ(few->rgb, Bytes(8 * 8 * 3, 128));
    EXPECT_FALSE(decode(progressiveJpeg(501)));
}

TEST(Decode, CutAndBrokenPicturesGiveNothingOrTheSameEveryTime) {
    std::string pngCut = png(4, 4, 8, PNG_COLOR_TYPE_RGB, solid(16, {1, 2, 3}));
    pngCut.resize(pngCut.size() - 20);
    std::string bmpCut = bmpHeader(4, 4, 24, 0, 48) + std::string(10, '\x11');
    std::string gifCut = gifHeader(4, 4);
    std::string jpegCut = jpeg(16, 16, {200, 10, 10}, JCS_RGB);
    jpegCut.resize(jpegCut.size() / 2);
    // Huffman table counts that add up to 16 x 255 symbols, past the 256 a table holds.
    std::string jpegHuffman = jpeg(8, 8, {0, 0, 0}, JCS_RGB);
    const size_t dht = marker(jpegHuffman, 0xC4);
    ASSERT_NE(dht, std::string::npos);
    for (int i = 0; i < 16; ++i) jpegHuffman[dht + 5 + i] = '\xFF';
    const std::string pnm16 = "P5\n1000 1000\n65535\n";
    ASSERT_EQ(pnm16.size(), 19u);
    const std::string cases[] = {pngCut,
                                 bmpCut,
                                 gifCut,
                                 jpegCut,
                                 jpegHuffman,
                                 pnm16,
                                 "P6\n4 4\n255\n" + std::string(5, '\x22'),
                                 tgaHeader(4, 4) + std::string(7, '\x33')};
    for (const std::string &s : cases) {
        const auto first = decode(s);
        // Something else on the heap and stack between the calls.
        decode(paletteBmp(256, 0xFF, 1));
        const auto second = decode(s);
        ASSERT_EQ(first.has_value(), second.has_value());
        if (first) {
            EXPECT_EQ(first->rgb, second->rgb);
        }
    }
    EXPECT_FALSE(decode(jpegHuffman));
    EXPECT_FALSE(decode(pngCut));
}

TEST(Decode, PaletteIndexesPastThePaletteGiveNoPicture) {
    // A white 256-colour palette decoded first leaves white entries where the next call's palette
    // array lies; an index past a 2-colour palette must bring back neither them nor anything else.
    for (int round = 0; round < 3; ++round) {
        auto white = decode(paletteBmp(256, 0xFF, 200));
        ASSERT_TRUE(white);
        EXPECT_EQ(white->rgb, (Bytes{255, 255, 255}));
        EXPECT_FALSE(decode(paletteBmp(2, 0xFF, 200)));
    }
    // A PNG's stays a picture: libpng keeps 256 palette entries, those not in the file black.
    auto pngPast = decode(png(1, 1, 8, PNG_COLOR_TYPE_PALETTE, {7}, false, {{255, 255, 255}}));
    if (pngPast) {
        EXPECT_EQ(pngPast->rgb, (Bytes{0, 0, 0}));
    }
}

// The colour of palette entry i in the BMPs below, R, G, B.
Bytes entryColour(uint32_t i) { return {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)}; }

// A BMP of 1, 4 or 8 bits a pixel: the 40-byte header, or the 12-byte OS/2 one with 3-byte
// palette entries; `colours` entries of entryColour, then `pixels` as stored (rows padded to 4
// bytes, bottom row first unless h is negative).
std::string indexedBmp(uint32_t header, int bits, int w, int h, uint32_t colours, const std::string &pixels) {
    const uint32_t entrySize = header == 12 ? 3 : 4;
    std::string s;
    if (header == 12) {
        s = "BM";
        put32(s, 26 + entrySize * colours + static_cast<uint32_t>(pixels.size()));
        put32(s, 0);
        put32(s, 26 + entrySize * colours);
        put32(s, 12);
        put16(s, static_cast<uint32_t>(w));
        put16(s, static_cast<uint32_t>(h));
        put16(s, 1);
        put16(s, static_cast<uint32_t>(bits));
    } else {
        s = bmpHeader(static_cast<uint32_t>(w), static_cast<uint32_t>(h), bits, colours,
                      static_cast<uint32_t>(pixels.size()));
    }
    for (uint32_t i = 0; i < colours; ++i) {
        const Bytes c = entryColour(i);
        s += std::string{char(c[2]), char(c[1]), char(c[0])};
        if (entrySize == 4) s += '\0';
    }
    return s + pixels;
}

// The bytes (k * 37) & mask, k = 0, 1, ...: indexes that run over the whole of `mask`.
std::string indexRamp(size_t n, uint8_t mask) {
    std::string s;
    for (size_t k = 0; k < n; ++k) s += static_cast<char>((k * 37) & mask);
    return s;
}

Bytes coloursOf(const Bytes &indexes) {
    Bytes rgb;
    for (uint8_t i : indexes) {
        const Bytes c = entryColour(i);
        rgb.insert(rgb.end(), c.begin(), c.end());
    }
    return rgb;
}

// stb_image fills only the palette entries between the header and the pixels; a pixel that it
// decodes from any other entry refuses the picture. Bits and bytes that are no pixel do not count.
TEST(Decode, BmpPixelsOutsideTheFilledPaletteAreRefused) {
    struct Case {
        const char *what;
        uint32_t header;
        int bits, w, h;
        uint32_t colours;
        std::string pixels;
        Bytes indexes;  // top row first; none when refused
    };
    using S = std::string;
    const Case cases[] = {
        {"8-bit, 2 entries, indexes up to 255", 40, 8, 16, 8, 2, indexRamp(16 * 8, 0xFF), {}},
        {"8-bit, row padding past the palette", 40, 8, 3, 2, 2, S("\1\0\1\xFF\0\1\0\xC8", 8), {0, 1, 0, 1, 0, 1}},
        {"1-bit, index 1, 1 entry", 40, 1, 3, 1, 1, S("\x40\0\0\0", 4), {}},
        {"1-bit, index 1, 2 entries", 40, 1, 3, 1, 2, S("\x40\0\0\0", 4), {0, 1, 0}},
        {"1-bit, set bits past the width", 40, 1, 3, 1, 1, S("\x1F\xFF\xFF\xFF", 4), {0, 0, 0}},
        {"4-bit, index 5, 5 entries", 40, 4, 3, 2, 5, S("\x12\x30\0\0\x45\0\0\0", 8), {}},
        {"4-bit, a low nibble past the width", 40, 4, 3, 2, 5, S("\x12\x3F\0\0\x40\x1F\0\0", 8),
         {4, 0, 1, 1, 2, 3}},
        {"top-down, index 4 in the last row", 40, 8, 4, -2, 4, S("\3\2\1\0\0\1\4\3", 8), {}},
        {"top-down", 40, 8, 4, -2, 4, S("\3\2\1\0\0\1\2\3", 8), {3, 2, 1, 0, 0, 1, 2, 3}},
        // Cut short: stb reads the missing rows as zeros, index 0.
        {"cut after a row", 40, 8, 2, 3, 1, S("\0\0\xEE\xEE", 4), {0, 0, 0, 0, 0, 0}},
        // stb counts an OS/2 palette 4 entries short: of 20 it fills 16, of 2 none.
        {"OS/2, index 15 of 20", 12, 8, 2, 1, 20, S("\x0F\0\0\0", 4), {15, 0}},
        {"OS/2, index 16 of 20", 12, 8, 2, 1, 20, S("\x10\0\0\0", 4), {}},
        {"OS/2 1-bit, 2 entries", 12, 1, 2, 1, 2, S("\0\0\0\0", 4), {}},
    };
    for (const Case &c : cases) {
        const std::string picture = indexedBmp(c.header, c.bits, c.w, c.h, c.colours, c.pixels);
        const auto got = decode(picture);
        if (c.indexes.empty()) {
            EXPECT_FALSE(got) << c.what;
            // stb itself decodes it: the refusal is the palette's alone.
            EXPECT_TRUE(stbDecode(picture)) << c.what;
            EXPECT_TRUE(pictureRaster(picture, 150).empty()) << c.what;
        } else {
            ASSERT_TRUE(got) << c.what;
            EXPECT_EQ(got->rgb, coloursOf(c.indexes)) << c.what;
        }
    }
}

TEST(Decode, BmpPaletteOf16EntriesPrintsAsTheFullPalette) {
    // 16 x 8 at 8 bits, indexes below 16: the first 16 of 256 entries are the same colours.
    const std::string pixels = indexRamp(16 * 8, 0x0F);
    const auto short16 = decode(indexedBmp(40, 8, 16, 8, 16, pixels));
    const auto full = decode(indexedBmp(40, 8, 16, 8, 256, pixels));
    ASSERT_TRUE(short16);
    ASSERT_TRUE(full);
    EXPECT_EQ(short16->rgb, full->rgb);
    // Stored bottom row first.
    Bytes indexes;
    for (int y = 7; y >= 0; --y)
        for (int x = 0; x < 16; ++x) indexes.push_back(static_cast<uint8_t>(pixels[static_cast<size_t>(y * 16 + x)]));
    EXPECT_EQ(short16->rgb, coloursOf(indexes));
}

}  // namespace
