// Receipts per second for the sample receipt through the generator, without the add-on.
#include "template/receipt.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string readExample(const char *name) {
    std::ifstream in(std::string(BENCH_SOURCE_DIR) + "/examples/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void receipt(benchmark::State &state, bool withLogo) {
    const std::string tmpl = readExample("receipt-template.json");
    const std::string data = readExample("receipt-data.json");
    const std::string logo = readExample("logo.png");
    const auto *image = withLogo ? reinterpret_cast<const uint8_t *>(logo.data()) : nullptr;
    const int imageLen = withLogo ? static_cast<int>(logo.size()) : 0;
    for (auto _ : state) {
        int len = 0;
        uint8_t *out = generateWithTemplate(tmpl, data, 80, image, imageLen, 150, len);
        if (!out) {
            state.SkipWithError("no receipt");
            break;
        }
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    state.counters["receipts/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SampleReceipt(benchmark::State &state) { receipt(state, true); }
void BM_SampleReceiptNoLogo(benchmark::State &state) { receipt(state, false); }

BENCHMARK(BM_SampleReceipt)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SampleReceiptNoLogo)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
