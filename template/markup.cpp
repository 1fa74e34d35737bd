#include "template/markup.h"

#include "escpos/escpos.h"
#include "template/json.h"
#include "template/rows.h"
#include "template/walk.h"
#include "template/width.h"
#include "template/xml.h"

#include <rapidjson/document.h>

#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace {

// Tag names of one dialect; null where the dialect has no tag.
struct LineTags {
    const char *center, *right;
    const char *large, *largeH, *largeW;
    const char *bold;
};

constexpr LineTags kYLYLine{"center", "right", "FS", "FH2", "FW", "FB"};
constexpr LineTags k365Line{"C", nullptr, "B", "L", "W", nullptr};
constexpr LineTags kFeiELine{"C", "RIGHT", "B", "L", "W", "BOLD"};

std::string wrapped(const char *tag, const std::string &inner) {
    if (!tag) return inner;
    std::string out;
    out.reserve(inner.size() + 2 * std::strlen(tag) + 5);
    out.append("<").append(tag).append(">").append(inner).append("</").append(tag).append(">");
    return out;
}

// Wraps the text from the inside out: alignment, size, bold.
std::string styledText(const LineTags &tags, const std::string &text, const ElementStyle &style) {
    const Align align = alignOf(style);
    std::string line = align == Align::Center  ? wrapped(tags.center, text)
                       : align == Align::Right ? wrapped(tags.right, text)
                                               : text;
    const char *size = isLarge(style) ? tags.large : style.largeH ? tags.largeH : style.largeW ? tags.largeW : nullptr;
    line = wrapped(size, line);
    return isBold(style) ? wrapped(tags.bold, line) : line;
}

// What a platform prints for each output of the walk.
struct Dialect {
    const char *lineEnd;  // after separators, for "newline" items and "<<newline>>" elements
    // Null: the platform prints no text lines, no rows, no QR codes.
    std::string (*line)(const std::string &text, int lineChars, const ElementStyle &style);
    RowOutput rows;  // the form of its rows, where it prints lines
    const char *qrEnd;
    std::string (*barcode)(const std::string &text);
    // The longest barcode text that gives anything, and whether the whole text stands in the
    // barcode's markup.
    size_t barcodeMaxText;
    bool barcodeHoldsText;
};

std::string ylyLine(const std::string &text, int, const ElementStyle &style) {
    return templateYLYTextWithText(text, style);
}

// "<BR3>" holds digits only, "<BR2>" any text; the test is byte by byte.
std::string ylyBarcode(const std::string &text) {
    const bool digits = text.find_first_not_of("0123456789") == std::string::npos;
    return (digits ? "<BR3>" : "<BR2>") + text + (digits ? "</BR3>" : "</BR2>");
}

std::string noBarcode(const std::string &) { return std::string(); }

constexpr size_t kAnyText = std::numeric_limits<size_t>::max();
constexpr Dialect kYLY{"\n", ylyLine, RowOutput::YLY, "</QR>", ylyBarcode, kAnyText, true};
constexpr Dialect k365{"<BR>", template365TextWithText, RowOutput::M365, "</QR><BR>", noBarcode, 0, false};
// The printer's own barcode command carries its centring; nothing goes around it.
constexpr Dialect kFeiE{"<BR>",      templateFeiETextWithText, RowOutput::FeiE,
                        "</QR><BR>", EscPos::getEscPosBarCode, EscPos::kEscPosBarCodeMaxText,
                        false};
constexpr Dialect kDashesOnly{"", nullptr, RowOutput::YLY, nullptr, noBarcode, 0, false};

const Dialect &dialectOf(int platform) {
    switch (platform) {
        case 0:
            return kYLY;
        case 1:
            return k365;
        case 2:
            return kFeiE;
        default:
            return kDashesOnly;
    }
}

// The markups as a sink of the template walk. Barcodes and QR codes take no alignment; a
// "newline" count of 0 or less feeds nothing. Text lines, QR codes and YLY barcodes hold their text
// whole, so a text longer than the room left is refused before its piece is built; a text that the
// platform does not print is not built at all.
class MarkupSink {
public:
    MarkupSink(const Dialect &dialect, int lineChars) : dialect_(dialect), lineChars_(lineChars) {}

    std::string styledLine(const FilledText &text, const ElementStyle &style, size_t limit) {
        if (!dialect_.line || !out_.admits(text.size(), limit)) return std::string();
        return dialect_.line(text.str(), lineChars_, style);
    }
    std::string separatorLine() { return std::string(static_cast<size_t>(lineChars_), '-') + dialect_.lineEnd; }
    std::string newlineElement() { return dialect_.lineEnd; }
    std::string feedLines(int n, size_t limit) {
        const size_t end = std::strlen(dialect_.lineEnd);
        if (n <= 0 || end == 0) return std::string();
        // A count near 2^31 would be gigabytes of line ends.
        if (!out_.admits(static_cast<size_t>(n), limit / end)) return std::string();
        std::string out;
        out.reserve(static_cast<size_t>(n) * end);
        for (int i = 0; i < n; ++i) out += dialect_.lineEnd;
        return out;
    }
    std::string row(const rapidjson::Value &data, const std::string &group, const std::vector<Element> &row,
                    size_t limit) {
        if (!dialect_.line) return std::string();
        return out_.admitted(rowWithin(dialect_.rows, data, group, row, lineChars_, limit));
    }
    std::string barcode(const FilledText &text, int, size_t limit) {
        if (text.size() > dialect_.barcodeMaxText) return std::string();
        if (dialect_.barcodeHoldsText && !out_.admits(text.size(), limit)) return std::string();
        return dialect_.barcode(text.str());
    }
    std::string qrCode(const FilledText &text, int, size_t limit) {
        if (!dialect_.qrEnd || !out_.admits(text.size(), limit)) return std::string();
        return "<QR>" + text.str() + dialect_.qrEnd;
    }
    size_t room() const { return out_.room(); }
    bool tooLong() const { return out_.tooLong(); }
    bool emit(const std::string &bytes) { return out_.append(bytes); }

    std::string take() { return out_.take(); }

private:
    const Dialect &dialect_;
    int lineChars_;
    BoundedText out_;
};

std::string generate(const std::string &templateJson, const std::string &dataJson, int paperWidth, int platform) {
    if (platform < 0) {
        // -INT_MIN does not exist; any dialect but 1 gives the same empty text.
        const int dialect = platform == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : -platform;
        return generateAndroidInlineCommandsWithTemplate(templateJson, dataJson, paperWidth, dialect);
    }

    JsonDocument data;
    if (!data.parse(dataJson) || !data.root().IsObject()) return std::string();

    MarkupSink sink(dialectOf(platform), lineChars(paperWidth));
    JsonDocument items;
    if (!items.parse(templateJson)) return std::string();
    if (!walkTemplate(sink, items.root(), data.root())) return std::string();
    return sink.take();
}

}  // namespace

std::string templateYLYTextWithText(const std::string &text, const ElementStyle &style) {
    std::string line = styledText(kYLYLine, text, style);
    if (alignOf(style) == Align::Left) line += '\n';
    return line;
}

std::string template365TextWithText(const std::string &text, int lineChars, const ElementStyle &style) {
    // The dialect has no right tag: spaces up to the line's end, measured at normal size, stand
    // inside the size tags.
    const int64_t gap = alignOf(style) == Align::Right ? static_cast<int64_t>(lineChars) - asciiCountFromUtf8(text) : 0;
    const std::string padded = gap > 0 ? std::string(static_cast<size_t>(gap), ' ') + text : text;
    return styledText(k365Line, padded, style) + "<BR>";
}

std::string templateFeiETextWithText(const std::string &text, int, const ElementStyle &style) {
    return styledText(kFeiELine, text, style) + "<BR>";
}

std::string generateWifiCommandsWithTemplate(const std::string &templateJson, const std::string &dataJson,
                                             int paperWidth, int platform) {
    // Memory that runs out anywhere in the engine gives the empty markup, never an exception.
    try {
        return generate(templateJson, dataJson, paperWidth, platform);
    } catch (const std::bad_alloc &) {
        return std::string();
    }
}
