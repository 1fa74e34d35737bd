#pragma once
// Inputs shared by the native benchmarks; bench/inputs.js builds the same ones for the scripts.

#include <fstream>
#include <sstream>
#include <string>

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

// About `bytes` bytes of text whose characters are 80% CJK, with a placeholder every few hundred
// bytes (the same text as bench/inputs.js).
inline std::string cjkText(size_t bytes) {
    // The characters of the script's list, three UTF-8 bytes each.
    const std::string cjk = "老街茶馆西湖龙井桂花乌龙茶蛋黄酥上海市黄浦区南京东路号谢谢惠顾欢迎再次光临";
    const size_t count = cjk.size() / 3;
    std::string out;
    for (size_t i = 0; out.size() < bytes; ++i) {
        for (size_t k = 0; k < 8; ++k) out.append(cjk, ((i * 7 + k) % count) * 3, 3);
        out += i % 20 == 19 ? std::string(" {{shop}} ") : " " + std::to_string(i % 10);
    }
    return out;
}

}  // namespace benchinputs
