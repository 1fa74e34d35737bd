#include "template/rows.h"

#include "encoding/gbk.h"
#include "escpos/commands.h"
#include "template/rules.h"
#include "template/width.h"
#include "template/xml_text.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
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
    // Measured on the filled text in place, until past `cap`: `measure` of the prepared text, and
    // the bytes that the text adds to the lines at the least, however it is cut.
    size_t (*width)(const FilledText &text, size_t cap);
    size_t (*printedFloor)(const FilledText &text, size_t cap);
    // The most bytes the lines hold for one byte of text, and whether they hold the prepared
    // text's bytes as they are.
    size_t bytesPerByte;
    bool printsPrepared;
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

size_t saturatingAdd(size_t a, size_t b) { return b > SIZE_MAX - a ? SIZE_MAX : a + b; }
size_t saturatingProduct(size_t a, size_t b) { return a != 0 && b > SIZE_MAX / a ? SIZE_MAX : a * b; }

// The row's lines, built one after the other, or nothing once they pass `limit` bytes. Line k
// starts with the indent of the first column that reaches it and holds the k-th piece of every
// column that does, in order. A row that cannot fit is refused as early as its sizes show it:
// from the columns' texts measured in place, then from their line counts, before any line is built.
std::optional<std::string> layOutRow(const RowForm &form, const rapidjson::Value &data, const std::string &group,
                                     const std::vector<Element> &row, int32_t lineChars, size_t limit) {
    struct Column {
        const ElementStyle *style;
        std::string text;
        int32_t columns, measured, indent;
        int64_t count;        // lines
        size_t position = 0;  // where the next piece starts
        size_t printed = 0;   // the floor of its bytes in the lines, where it was counted
    };
    struct Filled {
        const ElementStyle *style;
        FilledText text;
        int32_t columns, indent;
        size_t printed;
    };
    // The columns that print, in order, first as filled texts and then built. A column prints its
    // whole text, wrapped; one of negative width pads nothing and prints only a text narrower than
    // the width's magnitude, on one line.
    // Kept by the thread: rows are many, and most are short.
    thread_local std::vector<Filled> filled;
    struct Release {
        std::vector<Filled> &filled;
        ~Release() { filled.clear(); }  // nothing of this row's data stays referred to
    } release{filled};
    size_t most = 0;  // bytes the texts add to the lines at the most
    double widthBefore = 0;
    for (const Element &element : row) {
        const ElementStyle &style = element.style;
        const double width = elementWidth(element);
        const int32_t indent = indentWidth(static_cast<double>(lineChars) * widthBefore);
        widthBefore += width;

        const int32_t available = form.halves(style) ? lineChars / 2 : lineChars;
        const int32_t columns = columnWidth(static_cast<double>(available) * width);
        if (columns == 0) continue;

        FilledText text = fillElementText(element.rule, group, element, data);
        if (columns < 0) {
            const auto magnitude = static_cast<size_t>(-static_cast<int64_t>(columns));
            if (form.width(text, magnitude) >= magnitude) continue;
        }
        most = saturatingAdd(most, saturatingProduct(text.size(), form.bytesPerByte));
        filled.push_back(Filled{&style, std::move(text), columns, indent, 0});
    }
    if (most > limit) {
        size_t printed = 0;
        for (Filled &f : filled) {
            f.printed = form.printedFloor(f.text, limit - printed);
            if (f.printed > limit - printed) return std::nullopt;
            printed += f.printed;
        }
    }

    std::vector<Column> printing;
    printing.reserve(filled.size());
    for (Filled &f : filled) {
        std::string text = form.prepare(f.text.str());
        f.text = FilledText();
        // |measure / columns| fits 32 bits, so the count does too.
        const int32_t measured = form.measure(text);
        int64_t count = static_cast<int64_t>(std::ceil(static_cast<double>(measured) / static_cast<double>(f.columns)));
        if (count == 0) count = 1;
        const size_t printed = form.printsPrepared ? text.size() : f.printed;
        if (count >= 1)
            printing.push_back(Column{f.style, std::move(text), f.columns, measured, f.indent, count, 0, printed});
    }
    // Every line has its indent (the first column's that reaches it) and its line end, every piece
    // its styling and its text. Worked out only where a rough bound of that says it might not fit:
    // no form styles a piece with more than kMostStyling bytes or ends a line with more than
    // kMostLineEnd.
    constexpr size_t kMostStyling = 32, kMostLineEnd = 16;
    size_t text = 0, pieces = 0, lines = 0;
    for (const Column &c : printing) {
        text = saturatingAdd(text, c.printed);
        pieces = saturatingAdd(pieces, static_cast<size_t>(c.count));
        lines = std::max(lines, static_cast<size_t>(c.count));
    }
    const size_t rough = saturatingAdd(saturatingAdd(text, saturatingProduct(pieces, kMostStyling)),
                                       saturatingProduct(lines, kMaxColumnWidth + kMostLineEnd));
    if (rough > limit) {
        std::string probe;
        form.appendLine(probe, std::string());
        const size_t lineEnd = probe.size();
        size_t floor = text;
        int64_t covered = 0;
        for (const Column &c : printing) {
            probe.clear();
            form.appendPiece(probe, *c.style, std::string());
            floor = saturatingAdd(floor, saturatingProduct(static_cast<size_t>(c.count), probe.size()));
            if (c.count > covered) {
                const auto more = static_cast<size_t>(c.count - covered);
                floor = saturatingAdd(floor, saturatingProduct(more, static_cast<size_t>(c.indent) + lineEnd));
                covered = c.count;
            }
        }
        if (floor > limit) return std::nullopt;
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

size_t gbkWidth(const FilledText &text, size_t cap) {
    GbkLength length;
    return countUpTo(text, length, cap);
}
size_t utf8Width(const FilledText &text, size_t cap) {
    Utf8ColumnCount width;
    return countUpTo(text, width, cap);
}
size_t utf8Size(const FilledText &text, size_t) { return text.size(); }
size_t xmlFloor(const FilledText &text, size_t cap) {
    XmlCharDataFloor floor;
    return countUpTo(text, floor, cap);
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

constexpr RowForm kEscPosForm{toGbk,
                              asciiCountFromGBK,
                              getStringFromGBKWithLimit,
                              halvesLargeOrWide,
                              appendEscPosPiece,
                              endWithNewline,
                              gbkWidth,
                              gbkWidth,
                              1,
                              true};
constexpr RowForm kYLYForm{keepUtf8,
                           asciiCountFromUtf8,
                           getStringFromUtf8WithLimit,
                           halvesLargeOrWide,
                           appendYLYPiece,
                           endWithNewline,
                           utf8Width,
                           utf8Size,
                           1,
                           true};
constexpr RowForm k365Form{keepUtf8,    asciiCountFromUtf8, getStringFromUtf8WithLimit,
                           halvesLarge, append365Piece,     endWithBR,
                           utf8Width,   utf8Size,           1,
                           true};
constexpr RowForm kFeiEForm{keepUtf8,    asciiCountFromUtf8, getStringFromUtf8WithLimit,
                            halvesLarge, appendFeiEPiece,    endWithBR,
                            utf8Width,   utf8Size,           1,
                            true};
constexpr RowForm kXinDaLuForm{
    keepUtf8,  asciiCountFromUtf8, getStringFromUtf8WithLimit, halvesNever, appendPlainPiece, writeXmlText,
    utf8Width, xmlFloor,           kXmlMostBytesPerByte,       false};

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
