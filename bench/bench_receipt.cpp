// The sample receipt through the generator (without the add-on), and the floor it is measured
// against: libqrencode encoding the receipt's QR text alone. Also the QR raster by itself.
#include "escpos/escpos.h"
#include "template/receipt.h"

#include <benchmark/benchmark.h>
#include <qrencode.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "bench/inputs.h"

namespace {

void receipt(benchmark::State &state, const benchinputs::Receipt &r, bool withLogo) {
    const auto *image = withLogo ? reinterpret_cast<const uint8_t *>(r.logo.data()) : nullptr;
    const int imageLen = withLogo ? static_cast<int>(r.logo.size()) : 0;
    for (auto _ : state) {
        int len = 0;
        uint8_t *out = generateWithTemplate(r.templateJson, r.dataJson, 80, image, imageLen, 150, len);
        if (!out) {
            state.SkipWithError("no receipt");
            break;
        }
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    state.counters["receipts/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

benchinputs::Receipt sample() {
    return {benchinputs::readExample("receipt-template.json"), benchinputs::readExample("receipt-data.json"),
            benchinputs::readExample("logo.png"), ""};
}

void BM_SampleReceipt(benchmark::State &state) { receipt(state, sample(), true); }
void BM_SampleReceiptNoLogo(benchmark::State &state) { receipt(state, sample(), false); }
// The receipt that the ratios are quoted for: the sample with a 60-character QR text.
void BM_SampleLikeReceipt(benchmark::State &state) { receipt(state, benchinputs::sampleLike(), true); }
void BM_SampleLikeReceiptNoLogo(benchmark::State &state) { receipt(state, benchinputs::sampleLike(), false); }

// The floor: libqrencode alone encoding the sample-like receipt's QR text, with the receipt's
// arguments. The receipt cannot cost less than this.
void BM_QrEncodeFloor(benchmark::State &state) {
    const std::string text = benchinputs::sampleLike().qrText;
    for (auto _ : state) {
        std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
            QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1), QRcode_free);
        if (!code) {
            state.SkipWithError("no symbol");
            break;
        }
        benchmark::DoNotOptimize(code.get());
    }
}

// The same text as a raster image: the encoding above plus the drawing.
void BM_QrRaster(benchmark::State &state) {
    const std::string text = benchinputs::sampleLike().qrText;
    for (auto _ : state) {
        int len = 0;
        std::unique_ptr<uint8_t[]> raster(EscPos::qrCode(text, len));
        if (!raster) {
            state.SkipWithError("no QR raster");
            break;
        }
        benchmark::DoNotOptimize(raster.get());
    }
}

BENCHMARK(BM_SampleReceipt)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SampleReceiptNoLogo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SampleLikeReceipt)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SampleLikeReceiptNoLogo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QrEncodeFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QrRaster)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
