#pragma once
// The template model: elements and their styles, read from a parsed template document.
// Reading never fails: a member of the wrong JSON type counts as absent.

#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

// Whether `text` is exactly `literal`. Sizes first: most texts differ without a byte compared.
template <size_t N>
inline bool isText(const std::string &text, const char (&literal)[N]) {
    return text.size() == N - 1 && std::memcmp(text.data(), literal, N - 1) == 0;
}

struct ElementStyle {
    std::string fontSize;         // "large", "large-w", "large-h", else normal
    std::string textAlign;        // "center", "right", else left
    std::string fontWeight;       // "bold", else normal
    std::optional<double> width;  // share of the line; 1.0 is a line of its own
    std::optional<int32_t> top;
    std::optional<int32_t> left;
    bool largeW = false;  // fontSize is exactly "large-w"
    bool largeH = false;  // fontSize is exactly "large-h"

    ElementStyle() = default;
    // `value` must be a JSON object.
    explicit ElementStyle(const rapidjson::Value &value);
};

// What a style asks of every output form. The alignments are ESC a's values.
enum class Align { Left = 0, Center = 1, Right = 2 };
inline Align alignOf(const ElementStyle &style) {
    if (isText(style.textAlign, "center")) return Align::Center;
    if (isText(style.textAlign, "right")) return Align::Right;
    return Align::Left;
}
inline bool isLarge(const ElementStyle &style) { return isText(style.fontSize, "large"); }
inline bool isBold(const ElementStyle &style) { return isText(style.fontWeight, "bold"); }

struct Element {
    std::string key;
    ElementStyle style;
    std::string rule;

    Element() = default;
    // Any value that is not an object gives the empty element.
    explicit Element(const rapidjson::Value &value);
};

struct Elements {
    std::vector<Element> elements;

    Elements() = default;
    // One element per entry of a non-empty array; any other value gives an empty list.
    explicit Elements(const rapidjson::Value &value);
};

// The width that the row grouping and the row renderers use: an element that gives none takes a
// line of its own, so that its text is never dropped.
inline double elementWidth(const Element &element) { return element.style.width.value_or(1.0); }

// Characters per printed line: 32 on 58 mm paper, 48 otherwise.
inline int lineChars(int paperWidth) { return paperWidth == 58 ? 32 : 48; }
