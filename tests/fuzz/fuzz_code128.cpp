// Code 128: the module encoders, the printer's own barcode command and the barcode raster.
#include "encoding/code128.h"
#include "escpos/escpos.h"

#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The encoders take zero-terminated texts.
    const std::string text(reinterpret_cast<const char *>(data), size);
    const char *s = text.c_str();
    const size_t allowance = code128_estimate_len(s);
    std::vector<unsigned char> modules(4096);
    const size_t cap = allowance < modules.size() ? allowance : modules.size();
    if (code128_encode_gs1(s, modules.data(), cap) > cap) std::abort();
    if (code128_encode_bytes(s, modules.data(), cap) > cap) std::abort();
    (void)EscPos::getEscPosBarCode(text);
    int len = 0;
    std::unique_ptr<uint8_t[]> raster(EscPos::barcode(s, len));
    if (!raster) std::abort();
    return 0;
}
