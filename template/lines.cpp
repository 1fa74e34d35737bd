#include "template/lines.h"

#include "encoding/gbk.h"
#include "escpos/escpos.h"
#include "template/append.h"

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
    // Converted in place at the end of the line: a long text is not copied once more on the way.
    // A text that utf82gbkString would not take (over 2 GiB) prints nothing, as there.
    if (text.size() <= 0x7FFFFFFF) {
        out.reserve(out.size() + text.size() + 1);
        appendUtf8AsGbk(out, text.data(), text.size());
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
