// stb_image with only its BMP and GIF decoders. stb's BMP decoder takes palette entries past the
// ones a file defines from an uninitialised stack array. decode.cpp refuses a BMP whose pixels
// reach them; this file is still compiled with stack variables set to zero (see CMakeLists.txt),
// so that a miss would print black rather than whatever an earlier call left there.
#include "escpos/decode.h"
#include "escpos/stb_picture.h"

#include <cstdlib>

namespace {

thread_local bool allocationFailed = false;

void *stbMalloc(size_t n) {
    void *p = std::malloc(n);
    if (!p) allocationFailed = true;
    return p;
}

void *stbRealloc(void *old, size_t n) {
    void *p = std::realloc(old, n);
    if (!p && n) allocationFailed = true;
    return p;
}

}  // namespace

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS kMaxPictureWidth
#define STBI_MALLOC(n) stbMalloc(n)
#define STBI_REALLOC(p, n) stbRealloc(p, n)
#define STBI_FREE(p) std::free(p)

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace stbpicture {

bool size(const uint8_t *data, int len, int &w, int &h) {
    int channels = 0;
    return stbi_info_from_memory(data, len, &w, &h, &channels) != 0;
}

uint8_t *load(const uint8_t *data, int len, int &w, int &h, bool &outOfMemory) {
    allocationFailed = false;
    int channels = 0;
    uint8_t *pixels = stbi_load_from_memory(data, len, &w, &h, &channels, 3);
    outOfMemory = allocationFailed;
    return pixels;
}

void release(uint8_t *pixels) { stbi_image_free(pixels); }

}  // namespace stbpicture
