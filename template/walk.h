#pragma once
// The template walk: the one place that reads a template's items and decides what they print.
// Every output form (ESC/POS, the network printer markups, the XML model) is a sink with one
// operation per walk output, each returning that output's bytes:
//
//   std::string styledLine(const FilledText &text, const ElementStyle &style, size_t limit);
//   std::string separatorLine();
//   std::string newlineElement();                 // a full-width "<<newline>>" element
//   std::string feedLines(int n, size_t limit);   // a "newline" item, any n
//   std::string row(const rapidjson::Value &data, const std::string &group,
//                   const std::vector<Element> &row, size_t limit);
//   std::string barcode(const FilledText &text, int align, size_t limit);   // align 1 centre, 2 right
//   std::string qrCode(const FilledText &text, int align, size_t limit);
//   size_t room() const;                          // bytes the output can still take
//   bool tooLong() const;                         // a piece was refused (below)
//   bool emit(const std::string &bytes);          // false stops the walk (out of memory, too long)
//
// `limit` is what is left of room() for the piece. A sink may refuse a piece that would be longer,
// without building it: it returns "" and tooLong() turns true, which stops the walk. Texts come
// filled in place (FilledText), so that a sink builds only what it prints; rows fill their own.
//
// The walk itself does not know which form it serves.

#include "template/bounded_text.h"
#include "template/model.h"
#include "template/rules.h"

#include <rapidjson/document.h>

#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace walk {

inline FilledText stringMember(const rapidjson::Value &object, const std::string &name) {
    const rapidjson::Value *v = findMember(object, name);
    return v ? FilledText(stringText(*v)) : FilledText();
}

inline bool isFullWidth(const Element &e) { return elementWidth(e) == 1.0; }

// The elements from `first` that share printed lines: widths are summed in order and compared
// exactly; an element that alone is wider than the line forms a row by itself. Never empty.
inline size_t rowEnd(const std::vector<Element> &list, size_t first) {
    double sum = 0.0;
    size_t j = first;
    for (; j < list.size(); ++j) {
        const double s = sum + elementWidth(list[j]);
        if (s > 1.0) return j == first ? j + 1 : j;
        if (s == 1.0) return j + 1;
        sum = s;
    }
    return j;
}

// What an element walk collects, bounded by what the output can take (bytes that outgrow it could
// never be emitted), and whether any text line or row printed something.
struct Collected {
    explicit Collected(size_t room) : bytes(std::string(), room) {}

    BoundedText bytes;
    bool printed = false;

    bool tooLong() const { return bytes.tooLong(); }
    size_t left() const { return bytes.room(); }
    void add(const std::string &piece) { bytes.append(piece); }
};

// Walks `list`: full-width elements are lines of their own (separators, line feeds, or the
// text that `standaloneText` gives), runs of narrower elements are rows rendered against
// `rowData` and `rowGroup`. A list that is walked once may be moved from: its rows are then
// taken out of it instead of copied.
template <class Sink, class TextOf, class List>
void elementWalk(Sink &sink, List &&list, TextOf standaloneText, const rapidjson::Value &rowData,
                 const std::string &rowGroup, Collected &out) {
    constexpr bool consume = !std::is_const_v<std::remove_reference_t<List>>;
    size_t i = 0;
    while (i < list.size() && !sink.tooLong() && !(out.tooLong() && out.printed)) {
        const Element &e = list[i];
        if (isFullWidth(e)) {
            if (isText(e.rule, "<<separator>>")) {
                out.add(sink.separatorLine());
            } else if (isText(e.rule, "<<newline>>")) {
                out.add(sink.newlineElement());
            } else {
                const FilledText t = standaloneText(e);
                if (!t.empty()) {
                    out.add(sink.styledLine(t, e.style, out.left()));
                    out.printed = true;
                }
            }
            ++i;
            continue;
        }
        const size_t end = rowEnd(list, i);
        // A table's columns usually make one row: that row is the list itself, not a copy.
        const bool whole = i == 0 && end == list.size();
        std::string bytes;
        if (whole) {
            bytes = sink.row(rowData, rowGroup, list, out.left());
        } else if constexpr (consume) {
            bytes = sink.row(rowData, rowGroup,
                             std::vector<Element>(std::make_move_iterator(list.begin() + i),
                                                  std::make_move_iterator(list.begin() + end)),
                             out.left());
        } else {
            bytes = sink.row(rowData, rowGroup, std::vector<Element>(list.begin() + i, list.begin() + end), out.left());
        }
        if (!bytes.empty()) out.printed = true;
        out.add(bytes);
        i = end;
    }
}

// A rule filled from `value`; "" when a placeholder's member is not a string.
inline FilledText filledOrEmpty(const std::string &rule, const rapidjson::Value &value) {
    try {
        return fillRule(rule, value);
    } catch (const RuleError &) {
        return FilledText();
    }
}

// "newline" counts read like atoi: leading blanks, a sign, digits.
inline int lineCount(const std::string &rule) { return static_cast<int>(std::strtol(rule.c_str(), nullptr, 10)); }

template <class Sink>
bool table(Sink &sink, const rapidjson::Value &item, const rapidjson::Value &data, const std::string &key) {
    const rapidjson::Value *elements = findMember(item, "elements");
    if (key.empty() || !elements) return true;
    const rapidjson::Value *rows = findMember(data, key);
    if (!rows || !rows->IsArray() || rows->Empty()) return true;

    const rapidjson::Value *sep = findMember(item, "separator");
    const bool separators = sep && ((sep->IsBool() && sep->GetBool()) || (sep->IsInt() && sep->GetInt() != 0));
    const std::string noGroup;
    Collected out(sink.room());

    const rapidjson::Value *headers = findMember(item, "headers");
    if (headers && headers->IsArray()) {
        auto headerText = [&](const Element &e) { return e.rule.empty() ? FilledText() : filledOrEmpty(e.rule, data); };
        elementWalk(sink, Elements(*headers).elements, headerText, data, noGroup, out);
    }

    const std::vector<Element> columns = Elements(*elements).elements;
    const rapidjson::SizeType n = rows->Size();
    // A table is emitted whole, so once its bytes are too long the rest cannot matter.
    for (rapidjson::SizeType r = 0; r < n && !out.tooLong() && !sink.tooLong(); ++r) {
        const rapidjson::Value &row = (*rows)[r];
        auto cellText = [&](const Element &e) {
            if (!e.rule.empty()) return filledOrEmpty(e.rule, row);
            return stringMember(row, e.key);
        };
        elementWalk(sink, columns, cellText, row, noGroup, out);
        if (separators && r + 1 < n) out.add(sink.separatorLine());
    }
    return !out.tooLong() && sink.emit(out.bytes.take());
}

template <class Sink>
bool text(Sink &sink, const rapidjson::Value &item, const rapidjson::Value &data, const std::string &group) {
    const rapidjson::Value *elements = findMember(item, "elements");
    if (!elements) return true;
    std::vector<Element> list = Elements(*elements).elements;
    if (list.size() == 1) {
        const Element &e = list.front();
        const FilledText t = fillElementText(e.rule, group, e, data);
        return t.empty() || sink.emit(sink.styledLine(t, e.style, sink.room()));
    }
    auto textOf = [&](const Element &e) { return fillElementText(e.rule, group, e, data); };
    Collected out(sink.room());
    elementWalk(sink, std::move(list), textOf, data, group, out);
    if (sink.tooLong()) return false;
    // Separators alone print nothing, however many of them did not fit.
    return !out.printed || (!out.tooLong() && sink.emit(out.bytes.take()));
}

template <class Sink>
bool symbol(Sink &sink, const rapidjson::Value &item, const rapidjson::Value &data, const std::string &group, bool qr) {
    const rapidjson::Value *elements = findMember(item, "elements");
    if (!elements) return true;
    const std::vector<Element> list = Elements(*elements).elements;
    if (list.empty()) return true;
    const Element &e = list.front();
    const FilledText t = fillElementText(e.rule, group, e, data);
    if (t.empty()) return true;
    // Symbols are centred unless they ask for the right.
    const int align = static_cast<int>(alignOf(e.style) == Align::Right ? Align::Right : Align::Center);
    return sink.emit(qr ? sink.qrCode(t, align, sink.room()) : sink.barcode(t, align, sink.room()));
}

}  // namespace walk

// Walks the items of `items` (a template array) over the data object `data`, handing every
// output to `sink`. Returns false when the sink stopped the walk.
template <class Sink>
bool walkTemplate(Sink &sink, const rapidjson::Value &items, const rapidjson::Value &data) {
    if (!items.IsArray()) return true;
    // Placeholders and keys may name members of very large data objects, many times over.
    const MemberIndexScope memberIndex;
    for (const rapidjson::Value &item : items.GetArray()) {
        if (!item.IsObject() || !findMember(item, "type")) continue;
        const std::string type = walk::stringMember(item, "type").str();
        const std::string group = walk::stringMember(item, "key").str();
        bool ok = true;
        if (isText(type, "newline")) {
            const rapidjson::Value *elements = findMember(item, "elements");
            if (!elements) continue;
            const std::vector<Element> list = Elements(*elements).elements;
            const int n = list.empty() || list.front().rule.empty() ? 0 : walk::lineCount(list.front().rule);
            ok = sink.emit(sink.feedLines(n, sink.room()));
        } else if (isText(type, "separator")) {
            ok = sink.emit(sink.separatorLine());
        } else if (isText(type, "barcode") || isText(type, "qrcode")) {
            ok = walk::symbol(sink, item, data, group, isText(type, "qrcode"));
        } else if (isText(type, "text")) {
            ok = walk::text(sink, item, data, group);
        } else if (isText(type, "table")) {
            ok = walk::table(sink, item, data, group);
        }
        if (!ok) return false;
    }
    return true;
}
