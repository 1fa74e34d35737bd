/*
 * Checks the printer arrays that EscPos builds from pictures, barcodes and QR codes, byte by byte,
 * and the rows of dots it decodes pictures into. Test pictures are built in memory, go through
 * load to become rows where true is black, and through imageOf to become an array. The raster
 * helper takes ownership of an array and copies it, so that tests can index and compare the bytes.
 * Barcodes and QR codes are checked dot by dot against the modules the encoders give for the same
 * text.
 */
#include "encoding/code128.h"
#include "escpos/escpos.h"
#include "png_writer.h"

#include <gtest/gtest.h>
#include <qrencode.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Rows = EscPos::DotRows;

void put16(std::string &s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}
void put32(std::string &s, uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// A 24-bit BMP of w x h pixels given as R, G, B bytes, top row first; stored bottom-up as usual.
std::string bmp(int w, int h, const Bytes &rgb) {
    // Rows are padded to a multiple of four bytes: one pixel takes 3 bytes and gets a stride of 4,
    // nine pixels take 27 and get 28.
    const uint32_t stride = (3 * w + 3) / 4 * 4;
    std::string s = "BM";
    // The pixels start at byte 54, after a 14-byte file header and a 40-byte info header. The
    // positive height marks the rows as bottom-up.
    put32(s, 54 + stride * h);
    put32(s, 0);
    put32(s, 54);
    put32(s, 40);
    put32(s, w);
    put32(s, h);
    put16(s, 1);
    put16(s, 24);
    for (int i = 0; i < 6; ++i) put32(s, 0);
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x)
            for (int c = 2; c >= 0; --c) s += static_cast<char>(rgb[3 * (y * w + x) + c]);
        s.append(stride - 3 * w, '\0');
    }
    return s;
}

// A one-row picture of the given gray levels, as R = G = B.
std::string grayRow(const Bytes &levels) {
    Bytes rgb;
    for (uint8_t v : levels) rgb.insert(rgb.end(), {v, v, v});
    return bmp(static_cast<int>(levels.size()), 1, rgb);
}

// A w x 1 PNG of the given colour type (8 bits a sample) written with libpng.
std::string png(int colorType, int channels, const Bytes &samples) {
    return testsupport::png(static_cast<int>(samples.size()) / channels, 1, 8, colorType, samples);
}

Rows load(const std::string &picture, int threshold) {
    return EscPos::loadImageFromMemory(reinterpret_cast<const uint8_t *>(picture.data()),
                                       static_cast<int32_t>(picture.size()), threshold);
}

struct Raster {
    bool present = false;
    int len = -7;
    Bytes bytes;
};

// Takes ownership of array, which must come from new[] or be null. len is recorded before the null
// check, so a test can see whether a refused call changed it.
Raster raster(uint8_t *array, int len) {
    Raster r;
    r.len = len;
    if (!array) return r;
    std::unique_ptr<uint8_t[]> owned(array);
    r.present = true;
    r.bytes.assign(array, array + len);
    return r;
}

// The builder runs in a statement of its own because raster takes len by value: in a single
// expression the copy could be made before image stores the length.
Raster imageOf(const Rows &rows) {
    int len = -7;
    uint8_t *p = EscPos::image(rows, len);
    return raster(p, len);
}

// The 11 bytes before the dots: line spacing zero, then the raster command with bytes per line and
// row count, both low byte first. With the closing 1B 32, which restores the spacing, an array has
// 13 bytes besides its dots.
Bytes header(int bpl, int h) {
    return {
        0x1B,           0x33, 0x00, 0x1D, 0x76, 0x30, 0x00, uint8_t(bpl & 0xFF), uint8_t(bpl >> 8), uint8_t(h & 0xFF),
        uint8_t(h >> 8)};
}

TEST(Picture, OneBlackPixelMakesTheSmallestRaster) {
    Raster r = imageOf(load(bmp(1, 1, {0, 0, 0}), 150));
    ASSERT_TRUE(r.present);
    EXPECT_EQ(r.bytes, (Bytes{0x1B, 0x33, 0x00, 0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0x01, 0x00, 0x80, 0x1B, 0x32}));
    EXPECT_EQ(r.len, 14);
}

TEST(Picture, RowsArePackedMostSignificantBitFirstAndPaddedWhite) {
    // Nine dots: black, white, black x 5, white, black.
    Raster r = imageOf(load(grayRow({0, 255, 0, 0, 0, 0, 0, 255, 0}), 150));
    ASSERT_TRUE(r.present);
    Bytes want = header(2, 1);
    // The first eight dots read 10111110, which is 0xBE; the ninth opens a second byte as 0x80.
    want.insert(want.end(), {0xBE, 0x80, 0x1B, 0x32});
    EXPECT_EQ(r.bytes, want);

    // Two rows of 3 x 2 pixels: red, yellow, blue over white, black, mid-gray.
    Rows rows = load(bmp(3, 2, {255, 0, 0, 255, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 128, 128, 128}), 150);
    // With the weights 0.299, 0.587 and 0.114, red comes to about 76 and blue to 29, both below
    // 150, while yellow comes to about 226 and stays white. The top row must come out first
    // although it is stored last.
    EXPECT_EQ(rows, (Rows{{true, false, true}, {false, true, true}}));
}

struct ThresholdCase {
    uint8_t r, g, b;
    int threshold;
    bool black;
};

class Thresholds : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(Thresholds, DotIsBlackBelowTheThreshold) {
    const ThresholdCase &c = GetParam();
    Rows rows = load(bmp(1, 1, {c.r, c.g, c.b}), c.threshold);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), 1u);
    EXPECT_EQ(rows[0][0], c.black);
}

// The comparison is strict, so gray 150 at threshold 150 is white and 149 is black. The gray level
// is not rounded to a whole number: green and blue at 255 give 149.685 + 29.07 = 178.755, black at
// 179 and white at 178.
INSTANTIATE_TEST_SUITE_P(Gray, Thresholds,
                         ::testing::Values(ThresholdCase{0, 0, 0, 0, false}, ThresholdCase{255, 255, 255, 256, true},
                                           ThresholdCase{255, 255, 255, 255, false},
                                           ThresholdCase{150, 150, 150, 150, false},
                                           ThresholdCase{149, 149, 149, 150, true}, ThresholdCase{0, 0, 0, 1, true},
                                           ThresholdCase{0, 0, 0, -5, false}, ThresholdCase{0, 255, 255, 179, true},
                                           ThresholdCase{0, 255, 255, 178, false}, ThresholdCase{255, 0, 0, 77, true},
                                           ThresholdCase{255, 0, 0, 76, false},
                                           // In double precision throughout these would come to just below 1 and 128;
                                           // rounding each step to float makes them exactly 1 and 128, so white.
                                           ThresholdCase{1, 1, 1, 1, false}, ThresholdCase{128, 128, 128, 128, false}));

TEST(Picture, GrayAndAlphaPicturesUseTheirColourOnly) {
    // Gray is expanded to three equal channels.
    EXPECT_EQ(load(png(PNG_COLOR_TYPE_GRAY, 1, {0x10, 0xF0}), 150), (Rows{{true, false}}));
    // Alpha is dropped: a transparent black pixel is black.
    EXPECT_EQ(load(png(PNG_COLOR_TYPE_RGBA, 4, {0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 255}), 150),
              (Rows{{true, false, true}}));
}

TEST(Picture, UndecodableBytesGiveNoRowsAndNoRaster) {
    std::string junk = "not a picture at all";
    Rows rows = load(junk, 150);
    EXPECT_TRUE(rows.empty());
    EXPECT_FALSE(imageOf(rows).present);
    EXPECT_TRUE(EscPos::loadImageFromMemory(nullptr, 10, 150).empty());
    EXPECT_TRUE(load(std::string(), 150).empty());
}

TEST(Picture, FileTwinDecodesTheSameWay) {
    std::string picture = bmp(2, 2, {0, 0, 0, 255, 255, 255, 200, 200, 200, 10, 10, 10});
    // mkstemp writes the chosen name over the X characters, so path has to be a writable array.
    char path[] = "/tmp/picture_test_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, picture.data(), picture.size()), static_cast<ssize_t>(picture.size()));
    close(fd);
    EXPECT_EQ(EscPos::loadImage(path, 150), load(picture, 150));
    EXPECT_EQ(EscPos::loadImage(path, 150), (Rows{{true, false}, {false, true}}));
    unlink(path);
    EXPECT_TRUE(EscPos::loadImage(path, 150).empty());
}

// Each returns no rows, promptly and without throwing.
TEST(Picture, FilesThatCannotBeReadGiveNoRows) {
    char folder[] = "/tmp/picture_test_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder, fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char *name;
        std::string path;
    } cases[] = {
        {"missing file", dir + "/missing.bmp"},
        {"folder", dir},
        {"FIFO without a writer", fifo},
        {"file whose read fails after the open", "/proc/self/mem"},
    };
    for (const auto &c : cases) {
        // The load runs on another thread so that a hanging call can be reported after five
        // seconds. An exception becomes text, so it shows up as a mismatch under the case's name
        // instead of ending the loop.
        auto rows = std::async(std::launch::async, [&c]() -> std::string {
            try {
                return EscPos::loadImage(c.path, 150).empty() ? "no rows" : "rows";
            } catch (const std::exception &e) {
                return std::string("threw ") + e.what();
            }
        });
        if (rows.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << c.name << ": still waiting";
            // Lets an open that waits for a writer go on.
            const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            // O_NONBLOCK keeps this thread from blocking in turn: if no reader has the FIFO open,
            // the call fails and writer is negative.
            if (writer >= 0) close(writer);
        }
        EXPECT_EQ(rows.get(), "no rows") << c.name;
    }
    unlink(fifo.c_str());
    rmdir(folder);
}

TEST(Raster, RefusesUnequalOrMissingRowsLeavingLenAlone) {
    EXPECT_FALSE(imageOf(Rows{std::vector<bool>(8), std::vector<bool>(9)}).present);
    EXPECT_FALSE(imageOf(Rows{std::vector<bool>(9), std::vector<bool>(9), std::vector<bool>(8)}).present);
    Raster none = imageOf(Rows{});
    EXPECT_FALSE(none.present);
    EXPECT_EQ(none.len, -7);
}

TEST(Raster, RowCountIsLittleEndian) {
    Rows rows(300, std::vector<bool>(20, true));
    Raster r = imageOf(rows);
    ASSERT_TRUE(r.present);
    // Twenty dots need 3 bytes a row, so 300 rows give 900 dot bytes and a length of 913. The
    // count 300 is 0x012C, stored as 2C 01.
    EXPECT_EQ(r.len, 3 * 300 + 13);
    EXPECT_EQ(Bytes(r.bytes.begin(), r.bytes.begin() + 11), header(3, 300));
    EXPECT_EQ(r.bytes[9], 0x2C);
    EXPECT_EQ(r.bytes[10], 0x01);
    // Dots 20..23 of each row are padding.
    EXPECT_EQ(r.bytes[11 + 2], 0xF0);
}

// Row count and bytes per line have 16 bits each. 65,535 rows just fit, while 8 * 65,535 + 1 =
// 524,281 dots would need 65,536 bytes a line.
TEST(Raster, RefusesPicturesBeyondTheSixteenBitSizes) {
    EXPECT_FALSE(imageOf(Rows(65536, std::vector<bool>(1))).present);
    EXPECT_TRUE(imageOf(Rows(65535, std::vector<bool>(1))).present);
    EXPECT_FALSE(imageOf(Rows(1, std::vector<bool>(8 * 65535 + 1))).present);
}

// Checks a barcode raster: 60 equal rows whose dots are the symbol's modules, doubled.
void expectBarcodeOf(const std::string &text) {
    std::vector<unsigned char> modules(4096);
    size_t n =
        code128_encode_gs1(text.c_str(), modules.data(), std::min<size_t>(code128_estimate_len(text.c_str()), 4096));
    ASSERT_GT(n, 0u);
    int len = -1;
    uint8_t *array = EscPos::barcode(text, len);
    Raster r = raster(array, len);
    ASSERT_TRUE(r.present);
    const int bpl = static_cast<int>((2 * n + 7) / 8);
    EXPECT_EQ(r.len, 60 * bpl + 13);
    ASSERT_EQ(r.bytes.size(), size_t(60 * bpl + 13));
    EXPECT_EQ(Bytes(r.bytes.begin(), r.bytes.begin() + 11), header(bpl, 60));
    for (int y = 0; y < 60; ++y) {
        for (size_t dot = 0; dot < size_t(8 * bpl); ++dot) {
            // Dots past the last module are padding and must be white, whatever modules holds
            // there. Bit 7 of a byte is its leftmost dot.
            bool want = dot < 2 * n && modules[dot / 2] != 0;
            bool got = (r.bytes[11 + y * bpl + dot / 8] >> (7 - dot % 8)) & 1;
            ASSERT_EQ(got, want) << "row " << y << " dot " << dot;
        }
    }
}

TEST(Barcode, DrawsTwoDotsAModuleSixtyDotsHigh) {
    expectBarcodeOf("A");  // 66 modules, 132 dots: bpl 17
    expectBarcodeOf("[FNC1]0101234567890128");
    // The allowance for 360 digits exceeds the buffer; the symbol itself fits.
    expectBarcodeOf(std::string(360, '7'));
}

TEST(Barcode, UnencodableTextGivesAnEmptySixtyRowRaster) {
    // Zero bytes per line but a height of 0x3C, which is 60, so the array is header and closing
    // bytes alone. Unlike qrCode, barcode returns an array even for these texts.
    const Bytes empty{0x1B, 0x33, 0x00, 0x1D, 0x76, 0x30, 0x00, 0x00, 0x00, 0x3C, 0x00, 0x1B, 0x32};
    for (const std::string &text : {std::string("\xE4\xB8\xAD\xE6\x96\x87"), std::string(400, 'Q'), std::string()}) {
        int len = -1;
        uint8_t *array = EscPos::barcode(text, len);
        Raster r = raster(array, len);
        ASSERT_TRUE(r.present);
        EXPECT_EQ(r.bytes, empty);
        EXPECT_EQ(r.len, 13);
    }
}

TEST(QrRaster, EachModuleIsSevenBySevenDotsInsideTheMargin) {
    const std::string text = "A";
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1), QRcode_free);
    ASSERT_TRUE(code);
    ASSERT_EQ(code->width, 21);
    int len = -1;
    uint8_t *array = EscPos::qrCode(text, len);
    Raster r = raster(array, len);
    ASSERT_TRUE(r.present);
    // 21 modules and a margin of 3 on either side, 7 dots each, make 27 * 7 = 189. That takes 24
    // bytes a row, or 192 dots, the last three of them padding.
    const int side = 189, bpl = 24;
    EXPECT_EQ(r.len, bpl * side + 13);
    ASSERT_EQ(r.bytes.size(), size_t(bpl * side + 13));
    EXPECT_EQ(Bytes(r.bytes.begin(), r.bytes.begin() + 11), header(bpl, side));
    int mismatches = 0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < 8 * bpl; ++x) {
            // Dots 0 to 20 give mx from -3 to -1, the left margin, and dot 21 starts module 0. The
            // lowest bit of a data byte holds the module's colour; the other bits describe its
            // role and are masked off.
            int mx = x / 7 - 3, my = y / 7 - 3;
            bool inside = x < side && mx >= 0 && my >= 0 && mx < 21 && my < 21;
            bool want = inside && (code->data[my * 21 + mx] & 1);
            bool got = (r.bytes[11 + y * bpl + x / 8] >> (7 - x % 8)) & 1;
            if (got != want) ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(Bytes(r.bytes.end() - 2, r.bytes.end()), (Bytes{0x1B, 0x32}));
}

TEST(QrRaster, UnencodableTextsGiveNoArrayAndTheProcessGoesOn) {
    for (const std::string &text : {std::string(), std::string(5000, 'z')}) {
        int len = -7;
        testing::internal::CaptureStderr();
        uint8_t *p = EscPos::qrCode(text, len);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(p, nullptr);
        delete[] p;
        EXPECT_EQ(len, -7);
        // Searching backwards from position 0 can match at the start alone, so this is a prefix
        // test; the reason after the colon differs between the two texts.
        EXPECT_EQ(err.rfind("Failed to encode the input data: ", 0), 0u) << err;
    }
    // A later QR code still works.
    int len = 0;
    uint8_t *array = EscPos::qrCode("after", len);
    Raster r = raster(array, len);
    EXPECT_TRUE(r.present);
}

}  // namespace
