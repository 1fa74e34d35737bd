// The text pipeline: the GBK converter against glibc's iconv (code page 936) on the same 1 MB of
// CJK-heavy text, once with characters spread over the 3,755 level-1 hanzi (the figure quoted) and
// once with the 33 of a narrow text that keeps the lookups in cache, a 1 MB text element through
// the generator, tables of 500 and 5,000 rows (the cost per row must stay flat), and member
// lookups over data objects of 1,000 to 100,000 members (the cost per lookup must stay flat).
#include "encoding/gbk.h"
#include "template/receipt.h"

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/inputs.h"

namespace {

const std::string &megabyte() {
    static const std::string text = benchinputs::cjkText(1 << 20);
    return text;
}

const std::string &spreadMegabyte() {
    static const std::string text = benchinputs::spreadCjkText(1 << 20, benchinputs::gb2312Level1());
    return text;
}

void BM_Gbk_Ours(benchmark::State &state, const std::string &(*input)()) {
    const std::string &text = input();
    if (text.empty()) {
        state.SkipWithError("no GB2312 in iconv");
        return;
    }
    for (auto _ : state) {
        uint8_t *out = nullptr;
        int n =
            utf8ToGbkBuffer(&out, reinterpret_cast<const uint8_t *>(text.data()), static_cast<int32_t>(text.size()));
        benchmark::DoNotOptimize(n);
        std::free(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Gbk_Iconv(benchmark::State &state, const std::string &(*input)()) {
    const std::string &text = input();
    iconv_t cd = iconv_open("CP936", "UTF-8");
    if (text.empty() || cd == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("no CP936 or GB2312 in iconv");
        if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
        return;
    }
    std::string in = text;
    std::vector<char> out(text.size() * 2);
    for (auto _ : state) {
        char *inPtr = &in[0], *outPtr = out.data();
        size_t inLeft = in.size(), outLeft = out.size();
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) {
            state.SkipWithError("iconv stopped");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void generateLoop(benchmark::State &state, const std::string &tmpl, const std::string &data) {
    for (auto _ : state) {
        int len = 0;
        uint8_t *out = generateWithTemplate(tmpl, data, 80, nullptr, 0, 150, len);
        if (!out) {
            state.SkipWithError("no receipt");
            break;
        }
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
}

void BM_TextElement_1MB(benchmark::State &state) {
    const std::string tmpl = R"([{"type":"text","elements":[{"rule":")" + megabyte() + R"("}]}])";
    generateLoop(state, tmpl, R"({"shop":"老街茶馆"})");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * tmpl.size()));
}

// The sample's item table over `rows` rows.
void BM_Table(benchmark::State &state) {
    const std::string tmpl = R"([{"type": "table", "key": "items", "separator": true,
      "headers": [{"rule": "品名", "style": {"width": "50%"}}, {"rule": "数量", "style": {"width": "20%"}},
                  {"rule": "金额", "style": {"width": "30%", "textAlign": "right"}}],
      "elements": [{"key": "name", "style": {"width": "50%"}}, {"key": "qty", "style": {"width": "20%"}},
                   {"key": "amount", "style": {"width": "30%", "textAlign": "right"}},
                   {"rule": "  备注: {{note}}", "style": {"width": "100%"}}]}])";
    const int64_t rows = state.range(0);
    std::string data = R"({"items": [)";
    for (int64_t i = 0; i < rows; ++i) {
        if (i) data += ',';
        data += R"x({"name": "桂花乌龙茶 (大杯)", "qty": ")x" + std::to_string(i % 9 + 1) +
                R"(", "amount": "56.00", "note": "去冰"})";
    }
    data += "]}";
    generateLoop(state, tmpl, data);
    state.counters["per row"] = benchmark::Counter(
        static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A name of letters only, as placeholders need: `prefix` and `i` in base 26.
std::string letters(char prefix, int64_t i) {
    std::string s(1, prefix);
    do {
        s += static_cast<char>('a' + i % 26);
        i /= 26;
    } while (i);
    return s;
}

// A rule of N placeholders whose names the data lacks, over a data object of N members: the
// case that a linear member search makes quadratic.
void BM_MemberLookup(benchmark::State &state) {
    const int64_t n = state.range(0);
    std::string data = "{", rule;
    for (int64_t i = 0; i < n; ++i) {
        data += (i ? ",\"" : "\"") + letters('m', i) + "\":\"v\"";
        rule += "{{" + letters('x', i) + "}}";
    }
    data += "}";
    const std::string tmpl = R"([{"type":"text","elements":[{"rule":")" + rule + R"("}]}])";
    generateLoop(state, tmpl, data);
    state.counters["per lookup"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(BM_Gbk_Ours, spread_1MB, spreadMegabyte)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Gbk_Iconv, spread_1MB, spreadMegabyte)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Gbk_Ours, narrow_1MB, megabyte)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Gbk_Iconv, narrow_1MB, megabyte)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextElement_1MB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Table)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemberLookup)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
