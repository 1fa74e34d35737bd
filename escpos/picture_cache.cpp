#include "escpos/picture_cache.h"

#include "escpos/decode.h"
#include "escpos/escpos.h"

#include <climits>
#include <mutex>

namespace {

struct Entry {
    std::string picture;
    int32_t threshold;
    std::shared_ptr<const std::string> image;  // null: the picture gives no image
};

struct Cache {
    std::mutex mutex;
    std::shared_ptr<const Entry> last;
};

// Never destroyed: a worker thread may still be printing while the process exits.
Cache &cache() {
    static Cache *instance = new Cache;
    return *instance;
}

std::shared_ptr<const std::string> decode(const uint8_t *data, size_t size, int32_t threshold) {
    if (size > static_cast<size_t>(INT32_MAX)) return nullptr;
    int len = 0;
    const std::unique_ptr<uint8_t[]> bytes(EscPos::pictureImage(data, static_cast<int32_t>(size), threshold, len));
    if (!bytes) return nullptr;
    return std::make_shared<const std::string>(reinterpret_cast<const char *>(bytes.get()), static_cast<size_t>(len));
}

}  // namespace

std::shared_ptr<const std::string> cachedPictureImage(const uint8_t *data, size_t size, int32_t threshold) {
    // Bytes that are no picture are neither copied nor kept, and leave the entry as it is.
    if (!pictureHeaderFits(data, size)) return nullptr;
    // A large picture is not kept: the decoder's own copy is the only one.
    if (size > kPictureCacheLimit) return decode(data, size, threshold);
    std::string picture(reinterpret_cast<const char *>(data), size);

    Cache &c = cache();
    std::shared_ptr<const Entry> last;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        last = c.last;
    }
    if (last && last->threshold == threshold && last->picture == picture) return last->image;

    auto image = decode(reinterpret_cast<const uint8_t *>(picture.data()), picture.size(), threshold);
    if (image && image->size() > kPictureCacheLimit) return image;
    std::shared_ptr<const Entry> entry = std::make_shared<const Entry>(Entry{std::move(picture), threshold, image});
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        c.last.swap(entry);
    }
    return image;  // the replaced entry is released here, outside the lock
}
