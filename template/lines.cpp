#include "template/lines.h"

#include "encoding/gbk.h"
#include "escpos/escpos.h"
#include "template/append.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

std::string templateTextWithText(const std::string &text, const ElementStyle &style) {
    std::string out;
    int len = 0;
    const int align = style.textAlign == "center" ? 1 : style.textAlign == "right" ? 2 : 0;
    appendBuilder(out, EscPos::align(align, len), len);
    appendBuilder(out, EscPos::fontSize(style.fontSize == "large" ? 1 : 0, len), len);
    if (style.largeH)
        appendBuilder(out, EscPos::fontLargeH(len), len);
    else if (style.largeW)
        appendBuilder(out, EscPos::fontLargeW(len), len);
    appendBuilder(out, EscPos::bold(style.fontWeight == "bold", len), len);
    // Straight from the converter's buffer: a long text is not copied once more on the way.
    if (text.size() <= static_cast<size_t>(INT32_MAX)) {
        uint8_t *gbk = nullptr;
        const int n =
            utf8ToGbkBuffer(&gbk, reinterpret_cast<const uint8_t *>(text.data()), static_cast<int32_t>(text.size()));
        const std::unique_ptr<uint8_t, decltype(&std::free)> owned(gbk, &std::free);
        if (n > 0) out.append(reinterpret_cast<const char *>(gbk), static_cast<size_t>(n));
    }
    out.push_back('\n');
    return out;
}

std::string templateSeparator(int lineChars) {
    std::string out;
    int len = 0;
    appendBuilder(out, EscPos::align(0, len), len);
    appendBuilder(out, EscPos::fontSize(0, len), len);
    appendBuilder(out, EscPos::cancelFontLargeHWOrUnderline(len), len);
    if (lineChars > 0) out.append(static_cast<size_t>(lineChars), '-');
    out.push_back('\n');
    return out;
}
