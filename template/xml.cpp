#include "template/xml.h"

#include "template/bounded_text.h"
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

// The XML model as a sink of the template walk: feeds of any count are written, barcodes and QR
// codes carry no alignment. It has the markups' bound; a text whose character data alone would pass
// the room left is refused before its element is built, on a count of its bytes in place where its
// length alone cannot tell.
class XmlSink {
public:
    explicit XmlSink(int lineChars) : lineChars_(lineChars), doc_(kHead) {}

    std::string styledLine(const FilledText &text, const ElementStyle &style, size_t limit) {
        if (!admits(text, limit)) return std::string();
        const std::string built = text.str();
        if (!admitsBuilt(built, limit)) return std::string();
        return templateXinDaLuTextWithText(built, lineChars_, style);
    }
    std::string separatorLine() { return "<text>" + std::string(static_cast<size_t>(lineChars_), '-') + "</text>\n"; }
    std::string newlineElement() { return feedLines(1, 0); }
    std::string feedLines(int n, size_t) { return "<feedline>" + std::to_string(n) + "</feedline>\n"; }
    std::string row(const rapidjson::Value &data, const std::string &group, const std::vector<Element> &row,
                    size_t limit) {
        return doc_.admitted(rowWithin(RowOutput::XinDaLu, data, group, row, lineChars_, limit));
    }
    std::string barcode(const FilledText &text, int, size_t limit) {
        return element("<barcode width=\"2\" height=\"64\">", text, "</barcode>\n", limit);
    }
    std::string qrCode(const FilledText &text, int, size_t limit) {
        return element("<qrcode width=\"200\" level=\"2\">", text, "</qrcode>\n", limit);
    }
    size_t room() const { return doc_.room(); }
    bool tooLong() const { return doc_.tooLong(); }
    bool emit(const std::string &bytes) { return doc_.append(bytes); }

    // The whole document, or "" when it does not fit.
    std::string finish() { return doc_.append(kTail) ? doc_.take() : std::string(); }

private:
    // Whether the character data of `text` may fit `limit`, from a floor of its size counted in
    // place where its length alone cannot tell; then, once built, whether it does.
    bool admits(const FilledText &text, size_t limit) {
        if (text.size() <= limit / kXmlMostBytesPerByte) return true;
        XmlCharDataFloor floor;
        return doc_.admits(countUpTo(text, floor, limit), limit);
    }
    bool admitsBuilt(const std::string &text, size_t limit) {
        return doc_.admits(text.size() <= limit / kXmlMostBytesPerByte ? text.size() : xmlCharDataSize(text), limit);
    }
    std::string element(const char *start, const FilledText &text, const char *end, size_t limit) {
        if (!admits(text, limit)) return std::string();
        const std::string built = text.str();
        if (!admitsBuilt(built, limit)) return std::string();
        std::string out(start);
        appendXmlCharData(out, built);
        out += end;
        return out;
    }

    int lineChars_;
    BoundedText doc_;
};

}  // namespace

std::string templateXinDaLuTextWithText(const std::string &text, int, const ElementStyle &style) {
    std::string out;
    out.reserve(text.size() + 48);  // the longest attributes and the end tag
    out += "<text";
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
    if (items.parse(templateJson) && !walkTemplate(sink, items.root(), data.root())) return std::string();
    return sink.finish();
}
