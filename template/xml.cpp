#include "template/xml.h"

#include "template/json.h"
#include "template/rows.h"
#include "template/walk.h"
#include "template/xml_text.h"

#include <rapidjson/document.h>

#include <vector>

namespace {

constexpr char kHead[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<model>\n"
    "<config>\n"
    "    <chfont>N</chfont>\n"
    "    <enfont>N</enfont>\n"
    "    <align>L</align>\n"
    "    <underline>FALSE</underline>\n"
    "    <bold>FALSE</bold>\n"
    "</config>\n";
constexpr char kTail[] = "<cutpaper/>\n</model>\n";

std::string element(const char *start, const std::string &text, const char *end) {
    std::string out(start);
    appendXmlCharData(out, text);
    out += end;
    return out;
}

// The XML model as a sink of the template walk: feeds of any count are written, barcodes and QR
// codes carry no alignment.
class XmlSink {
public:
    explicit XmlSink(int lineChars) : lineChars_(lineChars), out_(kHead) {}

    std::string styledLine(const std::string &text, const ElementStyle &style) {
        return templateXinDaLuTextWithText(text, lineChars_, style);
    }
    std::string separatorLine() { return "<text>" + std::string(static_cast<size_t>(lineChars_), '-') + "</text>\n"; }
    std::string newlineElement() { return feedLines(1); }
    std::string feedLines(int n) { return "<feedline>" + std::to_string(n) + "</feedline>\n"; }
    std::string row(const rapidjson::Value &data, const std::string &group, const std::vector<Element> &row) {
        return templateXinDaLuMultiText(data, group, row, lineChars_);
    }
    std::string barcode(const std::string &text, int) {
        return element("<barcode width=\"2\" height=\"64\">", text, "</barcode>\n");
    }
    std::string qrCode(const std::string &text, int) {
        return element("<qrcode width=\"200\" level=\"2\">", text, "</qrcode>\n");
    }
    bool emit(const std::string &bytes) {
        out_ += bytes;
        return true;
    }

    std::string finish() {
        out_ += kTail;
        return std::move(out_);
    }

private:
    int lineChars_;
    std::string out_;
};

}  // namespace

std::string templateXinDaLuTextWithText(const std::string &text, int, const ElementStyle &style) {
    std::string out = "<text";
    if (alignOf(style) == Align::Center) {
        out += " align=\"C\"";
    } else if (alignOf(style) == Align::Right) {
        out += " align=\"R\"";
    }
    if (style.largeH) {
        out += " chfont=\"NL\"";
    } else if (isLarge(style)) {
        out += " chfont=\"L\"";
    }
    if (isBold(style)) out += " bold=\"TRUE\"";
    out += '>';
    appendXmlCharData(out, text);
    out += "</text>\n";
    return out;
}

std::string generateAndroidInlineCommandsWithTemplate(const std::string &templateJson, const std::string &dataJson,
                                                      int paperWidth, int dialect) {
    JsonDocument data;
    if (!data.parse(dataJson) || !data.root().IsObject()) return std::string();
    if (dialect != 1) return std::string();

    XmlSink sink(lineChars(paperWidth));
    JsonDocument items;
    if (items.parse(templateJson)) walkTemplate(sink, items.root(), data.root());
    return sink.finish();
}
