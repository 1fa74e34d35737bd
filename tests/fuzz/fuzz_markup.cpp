// The markup generator as the markup method calls it: template, data, paper width and platform,
// over the three dialects, the XML model and the numbers that have no output of their own.
#include "template/markup.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    const int paperWidth = in.ConsumeBool() ? 58 : in.ConsumeIntegral<int32_t>();
    const int platform = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(-2, 3) : in.ConsumeIntegral<int32_t>();
    const std::string templateJson = in.ConsumeRandomLengthString();
    const std::string dataJson = in.ConsumeRemainingBytesAsString();
    (void)generateWifiCommandsWithTemplate(templateJson, dataJson, paperWidth, platform);
    return 0;
}
