#pragma once
// The raster image of the last picture printed, kept so that a receipt that carries the same logo
// on every call decodes it once. One entry for the whole process, shared by every thread: a call
// that finds other bytes or another threshold decodes and replaces it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The bytes of EscPos::pictureImage(data, size, threshold); null when it gives no array. Pictures
// or rasters above kPictureCacheLimit bytes are decoded every time and never kept, so the entry
// holds at most twice that. Bytes that pictureHeaderFits refuses are never copied and leave the
// entry alone. Other bytes are copied before they are compared or decoded, so a caller's buffer
// that changes meanwhile gives the image of one state of it. Safe from any thread; throws only
// std::bad_alloc.
std::shared_ptr<const std::string> cachedPictureImage(const uint8_t *data, size_t size, int32_t threshold);

constexpr size_t kPictureCacheLimit = 1 << 20;
