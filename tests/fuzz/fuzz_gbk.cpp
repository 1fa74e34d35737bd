// The UTF-8 to GBK converter.
#include "encoding/gbk.h"

#include <climits>
#include <cstdlib>
#include <cstring>

// Converts the same bytes through the buffer and the string entry points and aborts when the
// results differ.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > INT_MAX) return 0;
    uint8_t *out = nullptr;
    const int n = utf8ToGbkBuffer(&out, data, static_cast<int32_t>(size));
    // The count n leaves out the terminating zero, which must sit at out[n].
    if (n < 0 || !out || out[n] != 0) std::abort();
    const std::string text(reinterpret_cast<const char *>(data), size);
    if (utf82gbkString(text) != std::string(reinterpret_cast<char *>(out), static_cast<size_t>(n))) std::abort();
    std::free(out);
    return 0;
}
