#include "template/rows.h"

#include "encoding/gbk.h"
#include "escpos/commands.h"
#include "template/rules.h"
#include "template/width.h"
#include "template/xml_text.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>

namespace {

// Everything in which the output forms differ. The layout sees nothing else of the form.
struct RowForm {
    // The column text that is measured, cut and printed, from the element's UTF-8 text.
    std::string (*prepare)(std::string utf8);
    int32_t (*measure)(const std::string &text);
    std::string (*cut)(std::string &text, int32_t &used, int32_t limit);
    // Whether the column gets half of the line's characters.
    bool (*halves)(const ElementStyle &style);
    // Appends a piece, padding included, styled as a whole.
    void (*appendPiece)(std::string &line, const ElementStyle &style, const std::string &piece);
    // Appends a finished line with its line end.
    void (*appendLine)(std::string &out, const std::string &line);
};

// Truncates toward zero. Wide columns stop at kMaxColumnWidth; negative ones only need to stay in
// range, since they never pad. NaN (a width text "nan") makes no column.
int32_t columnWidth(double columns) {
    if (std::isnan(columns)) return 0;
    if (columns >= kMaxColumnWidth) return kMaxColumnWidth;
    if (columns <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(columns);
}

// Rounds halves away from zero; a negative or NaN indent is no indent.
int32_t indentWidth(double columns) {
    const double rounded = std::round(columns);
    if (!(rounded > 0)) return 0;
    if (rounded >= kMaxColumnWidth) return kMaxColumnWidth;
    return static_cast<int32_t>(rounded);
}

void appendSpaces(std::string &out, int64_t n) {
    if (n > 0) out.append(static_cast<size_t>(n), ' ');
}

// The last piece of a column, `gap` columns short of its width, aligned, into `piece` (reused
// from column to column).
void alignLastPiece(std::string &piece, const char *rest, size_t size, int64_t gap, Align align) {
    piece.clear();
    switch (align) {
        case Align::Center: {
            const int64_t half = gap / 2;
            appendSpaces(piece, half);
            piece.append(rest, size);
            appendSpaces(piece, half);
            return;
        }
        case Align::Right:
            appendSpaces(piece, gap);
            piece.append(rest, size);
            return;
        case Align::Left:
            break;
    }
    piece.append(rest, size);
    appendSpaces(piece, gap);
}

// The row's lines, built one after the other, or nothing once they pass `limit` bytes. Line k
// starts with the indent of the first column that reaches it and holds the k-th piece of every
// column that does, in order.
std::optional<std::string> layOutRow(const RowForm &form, const rapidjson::Value &data, const std::string &group,
                                     const std::vector<Element> &row, int32_t lineChars, size_t limit) {
    struct Column {
        const ElementStyle *style;
        std::string text;
        int32_t columns, measured, indent;
        int64_t count;        // lines
        size_t position = 0;  // where the next piece starts
    };
    // The columns that print, in order; while the lines are built, those that reach the current one.
    std::vector<Column> printing;
    printing.reserve(row.size());
    double widthBefore = 0;
    for (const Element &element : row) {
        const ElementStyle &style = element.style;
        const double width = elementWidth(element);
        const int32_t indent = indentWidth(static_cast<double>(lineChars) * widthBefore);
        widthBefore += width;

        const int32_t available = form.halves(style) ? lineChars / 2 : lineChars;
        const int32_t columns = columnWidth(static_cast<double>(available) * width);
        if (columns == 0) continue;

        std::string text = form.prepare(parseRuleText(element.rule, group, element, data));
        // |measure / columns| fits 32 bits, so the count does too. Negative for a negative column
        // width wider than the text: the column then adds nothing.
        const int32_t measured = form.measure(text);
        int64_t count = static_cast<int64_t>(std::ceil(static_cast<double>(measured) / static_cast<double>(columns)));
        if (count == 0) count = 1;
        if (count >= 1) printing.push_back(Column{&style, std::move(text), columns, measured, indent, count});
    }

    std::string out, line, piece;
    for (int64_t k = 0; !printing.empty(); ++k) {
        line.clear();
        appendSpaces(line, printing.front().indent);
        for (Column &c : printing) {
            if (k + 1 < c.count) {
                // The cutter is handed a window instead of the whole rest, so that a long text is
                // cut in linear time. A head of `columns` columns holds at most 3 bytes per column
                // (the longest sequence, 6 bytes, counts 2), and the cutter judges the next
                // character by its lead byte, so the window gives the same head as the whole rest.
                const size_t window = 3 * static_cast<size_t>(c.columns > 0 ? c.columns : 0) + 8;
                std::string rest = c.text.substr(c.position, window);
                int32_t used = 0;
                piece = form.cut(rest, used, c.columns);
                c.position += piece.size();
                appendSpaces(piece, static_cast<int64_t>(c.columns) - used);
            } else {
                // A text of one line is its own rest, measured already.
                const int32_t restWidth = c.position == 0 ? c.measured : form.measure(c.text.substr(c.position));
                const int64_t gap = static_cast<int64_t>(c.columns) - restWidth;
                alignLastPiece(piece, c.text.data() + c.position, c.text.size() - c.position, gap, alignOf(*c.style));
            }
            form.appendPiece(line, *c.style, piece);
        }
        form.appendLine(out, line);
        if (out.size() > limit) return std::nullopt;
        printing.erase(
            std::remove_if(printing.begin(), printing.end(), [k](const Column &c) { return c.count == k + 1; }),
            printing.end());
    }
    return out;
}

std::string keepUtf8(std::string utf8) { return utf8; }
// As utf82gbkString, which also gives "" when its buffer cannot be allocated: here running out of
// memory ends the call instead of printing the row without its text.
std::string toGbk(std::string utf8) {
    std::string gbk;
    if (utf8.size() <= 0x7FFFFFFF) appendUtf8AsGbk(gbk, utf8.data(), utf8.size());
    return gbk;
}

bool halvesLargeOrWide(const ElementStyle &style) { return isLarge(style) || style.largeW; }
bool halvesLarge(const ElementStyle &style) { return isLarge(style); }
bool halvesNever(const ElementStyle &) { return false; }

void appendEscPosPiece(std::string &line, const ElementStyle &style, const std::string &piece) {
    escpos::appendFontSize(line, isLarge(style) ? 1 : 0);
    if (style.largeH) {
        escpos::appendFontLargeH(line);
    } else if (style.largeW) {
        escpos::appendFontLargeW(line);
    }
    escpos::appendBold(line, isBold(style));
    line += piece;
}

// Open and close tags of one markup; a null pair adds nothing.
struct Tags {
    const char *open;
    const char *close;
};
struct MarkupTags {
    Tags large, largeH, largeW, bold;
};

void appendTagged(const MarkupTags &tags, std::string &line, const ElementStyle &style, const std::string &piece) {
    Tags size{nullptr, nullptr};
    if (isLarge(style)) {
        size = tags.large;
    } else if (style.largeH) {
        size = tags.largeH;
    } else if (style.largeW) {
        size = tags.largeW;
    }
    const Tags bold = isBold(style) ? tags.bold : Tags{nullptr, nullptr};
    if (bold.open) line += bold.open;
    if (size.open) line += size.open;
    line += piece;
    if (size.close) line += size.close;
    if (bold.close) line += bold.close;
}

constexpr MarkupTags kYLYTags{{"<FS>", "</FS>"}, {"<FH2>", "</FH2>"}, {"<FW>", "</FW>"}, {"<FB>", "</FB>"}};
constexpr MarkupTags k365Tags{{"<B>", "</B>"}, {"<L>", "</L>"}, {"<W>", "</W>"}, {nullptr, nullptr}};
constexpr MarkupTags kFeiETags{{"<B>", "</B>"}, {"<L>", "</L>"}, {"<W>", "</W>"}, {"<BOLD>", "</BOLD>"}};

void appendYLYPiece(std::string &line, const ElementStyle &style, const std::string &piece) {
    appendTagged(kYLYTags, line, style, piece);
}
void append365Piece(std::string &line, const ElementStyle &style, const std::string &piece) {
    appendTagged(k365Tags, line, style, piece);
}
void appendFeiEPiece(std::string &line, const ElementStyle &style, const std::string &piece) {
    appendTagged(kFeiETags, line, style, piece);
}
void appendPlainPiece(std::string &line, const ElementStyle &, const std::string &piece) { line += piece; }

void endWithNewline(std::string &out, const std::string &line) {
    out += line;
    out += '\n';
}
void endWithBR(std::string &out, const std::string &line) {
    out += line;
    out += "<BR>";
}
void writeXmlText(std::string &out, const std::string &line) {
    out += "<text>";
    appendXmlCharData(out, line);
    out += "</text>\n";
}

constexpr RowForm kEscPosForm{
    toGbk, asciiCountFromGBK, getStringFromGBKWithLimit, halvesLargeOrWide, appendEscPosPiece, endWithNewline};
constexpr RowForm kYLYForm{keepUtf8,          asciiCountFromUtf8, getStringFromUtf8WithLimit,
                           halvesLargeOrWide, appendYLYPiece,     endWithNewline};
constexpr RowForm k365Form{keepUtf8,    asciiCountFromUtf8, getStringFromUtf8WithLimit,
                           halvesLarge, append365Piece,     endWithBR};
constexpr RowForm kFeiEForm{keepUtf8,    asciiCountFromUtf8, getStringFromUtf8WithLimit,
                            halvesLarge, appendFeiEPiece,    endWithBR};
constexpr RowForm kXinDaLuForm{keepUtf8,    asciiCountFromUtf8, getStringFromUtf8WithLimit,
                               halvesNever, appendPlainPiece,   writeXmlText};

const RowForm &formOf(RowOutput output) {
    switch (output) {
        case RowOutput::EscPos:
            return kEscPosForm;
        case RowOutput::YLY:
            return kYLYForm;
        case RowOutput::M365:
            return k365Form;
        case RowOutput::FeiE:
            return kFeiEForm;
        case RowOutput::XinDaLu:
            break;
    }
    return kXinDaLuForm;
}

// Every line is shorter than this, so an unbounded row always has its text.
constexpr size_t kNoLimit = std::numeric_limits<size_t>::max();

}  // namespace

std::optional<std::string> rowWithin(RowOutput output, const rapidjson::Value &data, const std::string &group,
                                     const std::vector<Element> &row, int32_t lineChars, size_t limit) {
    return layOutRow(formOf(output), data, group, row, lineChars, limit);
}

std::string templateMultiText(const rapidjson::Value &data, const std::string &group, const std::vector<Element> &row,
                              int32_t lineChars) {
    return *layOutRow(kEscPosForm, data, group, row, lineChars, kNoLimit);
}

std::string templateYLYMultiText(const rapidjson::Value &data, const std::string &group,
                                 const std::vector<Element> &row, int32_t lineChars) {
    return *layOutRow(kYLYForm, data, group, row, lineChars, kNoLimit);
}

std::string template365MultiText(const rapidjson::Value &data, const std::string &group,
                                 const std::vector<Element> &row, int32_t lineChars) {
    return *layOutRow(k365Form, data, group, row, lineChars, kNoLimit);
}

std::string templateFeiEMultiText(const rapidjson::Value &data, const std::string &group,
                                  const std::vector<Element> &row, int32_t lineChars) {
    return *layOutRow(kFeiEForm, data, group, row, lineChars, kNoLimit);
}

std::string templateXinDaLuMultiText(const rapidjson::Value &data, const std::string &group,
                                     const std::vector<Element> &row, int32_t lineChars) {
    return *layOutRow(kXinDaLuForm, data, group, row, lineChars, kNoLimit);
}
