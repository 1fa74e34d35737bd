#pragma once
// Inputs shared by the native benchmarks; bench/inputs.js builds the same ones for the scripts
// (all but the spread text, which only the converter's benchmark reads).

#include <iconv.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace benchinputs {

inline std::string readExample(const char *name) {
    std::ifstream in(std::string(BENCH_SOURCE_DIR) + "/examples/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The sample receipt with a 60-character URL in its QR code: the receipt the ratios are quoted for.
struct Receipt {
    std::string templateJson, dataJson, logo, qrText;
};

inline Receipt sampleLike() {
    const std::string rule = "https://pos.example/r/{{orderNo}}";
    const std::string rule60 = "https://pos.example/r/{{orderNo}}?shop=0417&till=03&ck=9f2a1";
    Receipt r{readExample("receipt-template.json"), readExample("receipt-data.json"), readExample("logo.png"), ""};
    const size_t at = r.templateJson.find(rule);
    if (at != std::string::npos) r.templateJson.replace(at, rule.size(), rule60);
    r.qrText = "https://pos.example/r/20261231001?shop=0417&till=03&ck=9f2a1";  // the sample's orderNo
    return r;
}

// About `bytes` bytes of text whose characters are 80% CJK: groups of eight CJK characters, each
// `cjkAt(group, k)`, between a blank and a digit, with a placeholder every twentieth group.
template <class CjkAt>
std::string cjkLayout(size_t bytes, CjkAt cjkAt) {
    std::string out;
    for (size_t i = 0; out.size() < bytes; ++i) {
        for (size_t k = 0; k < 8; ++k) out += cjkAt(i, k);
        out += i % 20 == 19 ? std::string(" {{shop}} ") : " " + std::to_string(i % 10);
    }
    return out;
}

// The narrow text: the 33 distinct characters of a menu and an address in turn, so that the
// converter's lookups stay in a few cache lines (the same text as bench/inputs.js).
inline std::string cjkText(size_t bytes) {
    // The characters of the script's list, three UTF-8 bytes each.
    const std::string cjk = "老街茶馆西湖龙井桂花乌龙茶蛋黄酥上海市黄浦区南京东路号谢谢惠顾欢迎再次光临";
    const size_t count = cjk.size() / 3;
    return cjkLayout(bytes, [&](size_t i, size_t k) { return cjk.substr(((i * 7 + k) % count) * 3, 3); });
}

// The 3,755 level-1 hanzi of GB2312 (rows B0 to D7, cells A1 to FE, row D7 ending at F9) as UTF-8
// texts, read through iconv so that the list owes nothing to our own tables; empty when iconv has
// no GB2312 or gives another count.
inline std::vector<std::string> gb2312Level1() {
    std::string gb;
    for (int row = 0xB0; row <= 0xD7; ++row)
        for (int cell = 0xA1; cell <= (row == 0xD7 ? 0xF9 : 0xFE); ++cell) {
            gb += static_cast<char>(row);
            gb += static_cast<char>(cell);
        }
    std::vector<std::string> hanzi;
    iconv_t cd = iconv_open("UTF-8", "GB2312");
    if (cd == reinterpret_cast<iconv_t>(-1)) return hanzi;
    std::string utf8(gb.size() * 2, '\0');
    char *in = &gb[0], *out = &utf8[0];
    size_t inLeft = gb.size(), outLeft = utf8.size();
    const bool whole = iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1) && inLeft == 0;
    iconv_close(cd);
    if (!whole) return hanzi;
    utf8.resize(utf8.size() - outLeft);
    for (size_t at = 0; at < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[at]);
        const size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        hanzi.push_back(utf8.substr(at, n));
        at += n;
    }
    if (hanzi.size() != 3755) hanzi.clear();
    return hanzi;
}

// The layout of cjkText with its CJK characters drawn evenly from `hanzi` by a fixed pseudo-random
// sequence (a 64-bit LCG), as the names and addresses of real receipts spread over the common hanzi.
inline std::string spreadCjkText(size_t bytes, const std::vector<std::string> &hanzi) {
    if (hanzi.empty()) return std::string();
    uint64_t state = 0x5DEECE66DULL;
    return cjkLayout(bytes, [&](size_t, size_t) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return hanzi[static_cast<size_t>((state >> 33) % hanzi.size())];
    });
}

}  // namespace benchinputs
