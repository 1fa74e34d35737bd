// The receipt engine as the receipt method calls it: template, data, paper width, picture and
// threshold.
#include "template/receipt.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>
#include <vector>

// Splits the input into the receipt arguments, runs the engine once and aborts when a returned
// buffer reports fewer than 6 bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    const int paperWidth = in.ConsumeBool() ? 58 : in.ConsumeIntegral<int32_t>();
    const int threshold = in.ConsumeIntegral<int32_t>();
    const std::string templateJson = in.ConsumeRandomLengthString();
    const std::string dataJson = in.ConsumeRandomLengthString();
    // The picture takes whatever bytes the two texts leave, possibly none.
    const std::vector<uint8_t> picture = in.ConsumeRemainingBytes<uint8_t>();
    // Starting at -1 makes a buffer returned without its length set fail the check below.
    int len = -1;
    uint8_t *out = generateWithTemplate(templateJson, dataJson, paperWidth, picture.data(),
                                        static_cast<int>(picture.size()), threshold, len);
    if (out && len < 6) std::abort();
    std::free(out);
    return 0;
}
