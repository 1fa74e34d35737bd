#include "template/lines.h"

#include "encoding/gbk.h"
#include "escpos/commands.h"

std::string templateTextWithText(const std::string &text, const ElementStyle &style) {
    std::string out;
    escpos::appendAlign(out, static_cast<int>(alignOf(style)));
    escpos::appendFontSize(out, isLarge(style) ? 1 : 0);
    if (style.largeH)
        escpos::appendFontLargeH(out);
    else if (style.largeW)
        escpos::appendFontLargeW(out);
    escpos::appendBold(out, isBold(style));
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
    out.reserve(10 + (lineChars > 0 ? static_cast<size_t>(lineChars) : 0));
    escpos::appendAlign(out, 0);
    escpos::appendFontSize(out, 0);
    escpos::appendCancelFontLargeHWOrUnderline(out);
    if (lineChars > 0) out.append(static_cast<size_t>(lineChars), '-');
    out.push_back('\n');
    return out;
}
