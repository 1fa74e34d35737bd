/*
 * Checks the PNGs of qrencode and the symbols of encodeQrSymbol against libqrencode, an expected
 * chunk layout and fixed error messages. render calls qrencode and keeps buffer and size together;
 * chunksOf takes the file apart, and expectPixelsMatchSymbol decodes it with stb_image and
 * compares every pixel with the library's own symbol. The PNG failure tests capture standard error
 * around the call and check that no buffer came back and that the size kept its preset value.
 */
#include "encoding/qrcode.h"
#include "tests/native/support.h"

#include <gtest/gtest.h>
#include <qrencode.h>
#include <stb/stb_image.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The PNG buffer is released with free, so a unique_ptr with its default delete would not match
// how it was allocated.
struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
using PngBuffer = std::unique_ptr<unsigned char, FreeDeleter>;

struct Chunk {
    std::string type;
    std::vector<unsigned char> data;
};

// The bytes are widened before the shift, since a first byte of 0x80 or more would not fit a
// signed int once shifted by 24.
uint32_t be32(const unsigned char *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Splits a PNG file into its chunks, checking the signature, every CRC and that IEND ends the file.
std::vector<Chunk> chunksOf(const unsigned char *png, size_t size) {
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<Chunk> chunks;
    if (size < 8 || std::memcmp(png, signature, 8) != 0) {
        ADD_FAILURE() << "no PNG signature";
        return chunks;
    }
    size_t at = 8;
    // A chunk takes 12 bytes besides its data: length, type and CRC. IHDR with its 13 data bytes
    // moves at from 8 to 33. A length that runs past the end stops the loop, which leaves at short
    // of size and fails the check below.
    while (at + 12 <= size) {
        uint32_t length = be32(png + at);
        if (at + 12 + length > size) break;
        Chunk c{std::string(reinterpret_cast<const char *>(png + at + 4), 4),
                std::vector<unsigned char>(png + at + 8, png + at + 8 + length)};
        // The CRC covers the type and the data but not the length field.
        uLong crc = crc32(0, png + at + 4, 4 + length);
        EXPECT_EQ(crc, be32(png + at + 8 + length)) << "CRC of " << c.type;
        chunks.push_back(c);
        at += 12 + length;
        if (chunks.back().type == "IEND") break;
    }
    EXPECT_EQ(at, size) << "bytes after the last chunk";
    return chunks;
}

struct Rendered {
    PngBuffer png;
    unsigned long size = 0;
};

Rendered render(const std::string &text) {
    Rendered r;
    // The preset lets QrFailures see that a failed call leaves size untouched.
    r.size = 12345;
    r.png.reset(qrencode(text, r.size));
    return r;
}

// Compares the decoded PNG with the symbol that libqrencode gives for the same text.
void expectPixelsMatchSymbol(const Rendered &r, const std::string &text) {
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1), QRcode_free);
    ASSERT_TRUE(code);
    int w = 0, h = 0, channels = 0;
    std::unique_ptr<unsigned char, decltype(&stbi_image_free)> pixels(
        stbi_load_from_memory(r.png.get(), static_cast<int>(r.size), &w, &h, &channels, 4), stbi_image_free);
    ASSERT_TRUE(pixels);
    // Three modules of margin on either side, 7 pixels each: (21 + 6) * 7 = 189 for the smallest
    // symbol. The loops index pixels by side, so both dimensions are asserted first.
    const int side = (code->width + 6) * 7;
    ASSERT_EQ(w, side);
    ASSERT_EQ(h, side);
    int mismatches = 0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const unsigned char *p = pixels.get() + 4 * (y * side + x);
            int mx = x / 7 - 3, my = y / 7 - 3;
            bool inside = mx >= 0 && my >= 0 && mx < code->width && my < code->width;
            bool dark = inside && (code->data[my * code->width + mx] & 1);
            unsigned char v = dark ? 0 : 255;
            if (p[0] != v || p[1] != v || p[2] != v || p[3] != 255) ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(QrPng, OneCharacterIsVersionOneAt189PixelsWithTheDocumentedChunks) {
    Rendered r = render("A");
    ASSERT_TRUE(r.png);
    std::vector<Chunk> chunks = chunksOf(r.png.get(), r.size);
    std::vector<std::string> types;
    // Neighbours of the same type count once, because the compressed data may be spread over
    // several IDAT chunks.
    for (const Chunk &c : chunks)
        if (types.empty() || types.back() != c.type) types.push_back(c.type);
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "PLTE", "tRNS", "pHYs", "IDAT", "IEND"}));
    ASSERT_GE(chunks.size(), 4u);
    const auto &ihdr = chunks[0].data;
    ASSERT_EQ(ihdr.size(), 13u);
    EXPECT_EQ(be32(&ihdr[0]), 189u);
    EXPECT_EQ(be32(&ihdr[4]), 189u);
    // Bit depth 1, palette, deflate, adaptive filtering, no interlace.
    EXPECT_EQ(std::vector<unsigned char>(ihdr.begin() + 8, ihdr.end()), (std::vector<unsigned char>{1, 3, 0, 0, 0}));
    // Palette entry 0 is black and entry 1 white, and tRNS makes both opaque.
    EXPECT_EQ(chunks[1].data, (std::vector<unsigned char>{0, 0, 0, 255, 255, 255}));
    EXPECT_EQ(chunks[2].data, (std::vector<unsigned char>{255, 255}));
    const auto &phys = chunks[3].data;
    ASSERT_EQ(phys.size(), 9u);
    // 2,834 pixels a metre are about 72 an inch.
    EXPECT_EQ(be32(&phys[0]), 2834u);
    EXPECT_EQ(be32(&phys[4]), 2834u);
    EXPECT_EQ(phys[8], 1);  // metre

    expectPixelsMatchSymbol(r, "A");
}

TEST(QrPng, ModulesAreSevenPixelBlocksAtEverySize) {
    // Mixed segments, and a text that needs the largest symbol (177 modules, 1,281 pixels).
    for (const std::string &text : {std::string("HTTPS://EXAMPLE.COM/0123456789?q=Receipt 42"),
                                    std::string(2900, 'z')}) {
        Rendered r = render(text);
        ASSERT_TRUE(r.png) << text.size();
        expectPixelsMatchSymbol(r, text);
    }
    Rendered largest = render(std::string(2900, 'z'));
    int w = 0, h = 0, n = 0;
    ASSERT_TRUE(stbi_info_from_memory(largest.png.get(), static_cast<int>(largest.size), &w, &h, &n));
    EXPECT_EQ(w, 1281);
}

TEST(QrPng, TextEndsAtItsFirstZeroByte) {
    // The explicit length keeps the zero byte and CD in the string; without it the constructor
    // itself would stop at AB and the test would prove nothing.
    Rendered cut = render(std::string("AB\0CD", 5));
    Rendered plain = render("AB");
    ASSERT_TRUE(cut.png);
    ASSERT_TRUE(plain.png);
    ASSERT_EQ(cut.size, plain.size);
    EXPECT_EQ(std::memcmp(cut.png.get(), plain.png.get(), cut.size), 0);
}

struct FailureCase {
    const char *name;
    std::string text;
    std::string message;
};

// GoogleTest prints a parameter through this overload, so a failure shows the case name and not
// 3,000 letters.
void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

class QrFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(QrFailures, ReturnNoBufferAndReportOnStandardError) {
    const FailureCase &c = GetParam();
    testing::internal::CaptureStderr();
    Rendered r = render(c.text);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(r.png);
    EXPECT_EQ(r.size, 12345u);
    EXPECT_EQ(err, c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, QrFailures,
    ::testing::Values(
        FailureCase{"empty", "", std::string("Failed to encode the input data: ") + std::strerror(EINVAL) + "\n"},
        FailureCase{"beyond_version_40", std::string(3000, 'z'),
                    "Failed to encode the input data: Input data too large\n"}));

// Around each mode's capacity a text gets a symbol exactly when libqrencode alone gives it one:
// what is refused before encoding is what the library could not have encoded either.
TEST(QrCapacity, TextsAroundTheLargestSymbolFitAsLibqrencodeSays) {
    struct Case {
        const char *name;
        std::string text;
        bool fits;
    };
    const std::string zero(1, '\0');
    const Case cases[] = {
        {"numeric, the most any symbol holds", std::string(7089, '7'), true},
        {"numeric, one more", std::string(7090, '7'), false},
        {"alphanumeric", std::string(4296, 'A'), true},
        {"alphanumeric, one more", std::string(4297, 'A'), false},
        {"8-bit", std::string(2953, 'z'), true},
        {"8-bit, one more", std::string(2954, 'z'), false},
        {"ends at a zero byte after 7,089 digits", std::string(7089, '7') + zero + std::string(100000, '7'), true},
        {"a zero byte after 7,090 digits", std::string(7090, '7') + zero, false},
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStderr();
        std::unique_ptr<QRcode, decltype(&QRcode_free)> code(encodeQrSymbol(c.text), QRcode_free);
        // errno is saved at once, since reading back the captured output or the library's own
        // attempt may change it.
        const int error = errno;
        const std::string err = testing::internal::GetCapturedStderr();
        std::unique_ptr<QRcode, decltype(&QRcode_free)> library(
            QRcode_encodeString(c.text.c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1), QRcode_free);
        EXPECT_EQ(static_cast<bool>(library), c.fits) << c.name;
        ASSERT_EQ(static_cast<bool>(code), c.fits) << c.name;
        if (c.fits) {
            EXPECT_EQ(code->version, 40) << c.name;
            ASSERT_EQ(code->width, library->width) << c.name;
            // One byte a module: 177 * 177 = 31,329 bytes for version 40.
            EXPECT_EQ(std::memcmp(code->data, library->data, size_t(code->width) * code->width), 0) << c.name;
            EXPECT_EQ(err, "") << c.name;
        } else {
            EXPECT_EQ(error, ERANGE) << c.name;
            EXPECT_EQ(err, "Failed to encode the input data: Input data too large\n") << c.name;
        }
    }
}

// Eight million digits would make libqrencode work through about 2 GB before it finds them too
// long; they are refused with no memory of their own.
TEST(QrCapacity, AHugeTextIsRefusedWithoutMemory) {
    if (testsupport::kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space cap";
    const std::string digits(8000000, '7');
    // The statement runs in a child process, so the cap and the exit leave the other tests alone.
    // digits is built before the cap applies. Status 2 means the cap could not be set and 3 that
    // the text was not refused as expected; 0 is the pass.
    EXPECT_EXIT(
        {
            if (!testsupport::limitAddressSpace(16u << 20)) std::_Exit(2);
            QRcode *code = encodeQrSymbol(digits);
            std::_Exit(code == nullptr && errno == ERANGE ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "^Failed to encode the input data: Input data too large\n$");
}

TEST(QrPng, LibpngErrorReturnsNoBuffer) {
    // A symbol too wide for libpng's image width limit makes the IHDR fail.
    unsigned char module = 1;
    // The image would be (150,000 + 6) * 7 = 1,050,042 pixels wide, above libpng's default limit
    // of 1,000,000. data points to a single module, so the test relies on the failure coming
    // before any module past the first is read.
    QRcode code{1, 150000, &module};
    unsigned long size = 99;
    testing::internal::CaptureStderr();
    unsigned char *png = renderQrPng(&code, size);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(png, nullptr);
    EXPECT_EQ(size, 99u);
    // libpng may print a message of its own first, so only the end of the output is compared.
    const std::string tail = "Failed to write PNG image.\n";
    ASSERT_GE(err.size(), tail.size());
    EXPECT_EQ(err.substr(err.size() - tail.size()), tail);
}

}  // namespace
