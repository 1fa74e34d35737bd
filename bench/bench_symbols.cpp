// Code 128 search and QR code rasters at the sizes a receipt meets, including the digit-pair
// mixes that make an exhaustive search explode.
#include "encoding/code128.h"
#include "escpos/escpos.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

void encodeGs1(benchmark::State &state, const std::string &text) {
    unsigned char modules[4096];
    size_t allowance = code128_estimate_len(text.c_str());
    size_t max = allowance < sizeof modules ? allowance : sizeof modules;
    size_t n = 0;
    for (auto _ : state) {
        n = code128_encode_gs1(text.c_str(), modules, max);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.counters["modules"] = static_cast<double>(n);
    if (n == 0) state.SkipWithError("text did not encode");
}

std::string repeated(const std::string &group, size_t length) {
    std::string s;
    while (s.size() < length) s += group;
    s.resize(length);
    return s;
}

void BM_Code128_12A_x120(benchmark::State &state) { encodeGs1(state, repeated("12A", 360)); }
void BM_Code128_300Digits(benchmark::State &state) { encodeGs1(state, repeated("0123456789", 300)); }

void BM_QrCode_60Chars(benchmark::State &state) {
    const std::string text = repeated("https://pos.example/r/2024-0611?t=", 60);
    int len = 0;
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> raster(EscPos::qrCode(text, len));
        if (!raster) {
            state.SkipWithError("no QR raster");
            break;
        }
        benchmark::DoNotOptimize(raster.get());
    }
    state.counters["bytes"] = len;
}

BENCHMARK(BM_Code128_12A_x120)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Code128_300Digits)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QrCode_60Chars)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
