#include "template/model.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Reading a member costs a scan of the object; an element reads up to nine, so each object is
// scanned once and every name takes the first member of that name, as rapidjson's FindMember does.
// Names are a few letters: compared in place, without a call to memcmp.
inline bool sameName(std::string_view wanted, const char *name, size_t size) {
    if (wanted.size() != size) return false;
    for (size_t i = 0; i < size; ++i)
        if (wanted[i] != name[i]) return false;
    return true;
}

template <size_t N>
struct Members {
    const rapidjson::Value *found[N] = {};

    Members(const rapidjson::Value &object, const std::string_view (&names)[N]) {
        if (!object.IsObject()) return;
        size_t missing = N;
        for (auto it = object.MemberBegin(); it != object.MemberEnd() && missing; ++it) {
            const char *name = it->name.GetString();
            const size_t size = it->name.GetStringLength();
            for (size_t i = 0; i < N; ++i) {
                if (!found[i] && sameName(names[i], name, size)) {
                    found[i] = &it->value;
                    --missing;
                    break;
                }
            }
        }
    }
};

// A string member's text up to its first NUL; false when the member is absent or no string.
bool stringMember(const rapidjson::Value *value, std::string &out) {
    if (value == nullptr || !value->IsString()) return false;
    const char *text = value->GetString();
    out.assign(text, strnlen(text, value->GetStringLength()));
    return true;
}

std::optional<int32_t> intMember(const rapidjson::Value *value) {
    if (value == nullptr || !value->IsInt()) return std::nullopt;
    return value->GetInt();
}

// atof of text[0, end). A plain decimal number (a digit first, no hexadecimal prefix) reads the
// same through from_chars, which is also correctly rounded and needs no copy, as long as the
// locale's decimal point is '.'; atof takes everything else (blanks, signs, hexadecimal, overflow).
bool isDecimalPoint(const char *point) { return point[0] == '.' && point[1] == 0; }

double readNumber(const char *text, const char *end) {
    const bool plain = text < end && text[0] >= '0' && text[0] <= '9' &&
                       !(text[0] == '0' && end - text > 1 && (text[1] == 'x' || text[1] == 'X'));
    if (plain && isDecimalPoint(std::localeconv()->decimal_point)) {
        double value = 0;
        const auto result = std::from_chars(text, end, value);
        if (result.ec == std::errc()) return value;
    }
    return std::atof(std::string(text, end).c_str());
}

// "50%" is 0.5, anything else is the fraction itself; both read the way atof reads.
double readWidth(const char *text) {
    const char *percent = std::strchr(text, '%');
    if (percent == nullptr) return readNumber(text, text + std::strlen(text));
    return readNumber(text, percent) / 100;
}

constexpr std::string_view kStyleNames[] = {"fontSize", "textAlign", "fontWeight", "width", "top", "left"};
constexpr std::string_view kElementNames[] = {"key", "style", "rule"};

}  // namespace

ElementStyle::ElementStyle(const rapidjson::Value &value) {
    const Members<6> m(value, kStyleNames);
    if (stringMember(m.found[0], fontSize)) {
        if (isText(fontSize, "large-w"))
            largeW = true;
        else if (isText(fontSize, "large-h"))
            largeH = true;
    }
    stringMember(m.found[1], textAlign);
    stringMember(m.found[2], fontWeight);
    std::string widthText;
    if (stringMember(m.found[3], widthText)) width = readWidth(widthText.c_str());
    top = intMember(m.found[4]);
    left = intMember(m.found[5]);
}

Element::Element(const rapidjson::Value &value) {
    if (!value.IsObject()) return;
    const Members<3> m(value, kElementNames);
    stringMember(m.found[0], key);
    const rapidjson::Value *styleValue = m.found[1];
    if (styleValue != nullptr && styleValue->IsObject()) style = ElementStyle(*styleValue);
    stringMember(m.found[2], rule);
}

Elements::Elements(const rapidjson::Value &value) {
    if (!value.IsArray()) return;
    elements.reserve(value.Size());
    for (const auto &entry : value.GetArray()) elements.emplace_back(entry);
}
