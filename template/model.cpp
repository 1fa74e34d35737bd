#include "template/model.h"

#include <cstdlib>
#include <cstring>

namespace {

// The first member of that name (rapidjson's FindMember keeps the first of repeated names), or null.
const rapidjson::Value *member(const rapidjson::Value &object, const char *name) {
    if (!object.IsObject()) return nullptr;
    auto it = object.FindMember(name);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

// A string member's text up to its first NUL; false when the member is absent or no string.
bool stringMember(const rapidjson::Value &object, const char *name, std::string &out) {
    const rapidjson::Value *value = member(object, name);
    if (value == nullptr || !value->IsString()) return false;
    out = value->GetString();
    return true;
}

std::optional<int32_t> intMember(const rapidjson::Value &object, const char *name) {
    const rapidjson::Value *value = member(object, name);
    if (value == nullptr || !value->IsInt()) return std::nullopt;
    return value->GetInt();
}

// "50%" is 0.5, anything else is the fraction itself; both read the way atof reads.
double readWidth(const char *text) {
    const char *percent = std::strchr(text, '%');
    if (percent == nullptr) return std::atof(text);
    std::string number(text, percent);
    return std::atof(number.c_str()) / 100;
}

}  // namespace

ElementStyle::ElementStyle(const rapidjson::Value &value) {
    if (stringMember(value, "fontSize", fontSize)) {
        if (fontSize == "large-w")
            largeW = true;
        else if (fontSize == "large-h")
            largeH = true;
    }
    stringMember(value, "textAlign", textAlign);
    stringMember(value, "fontWeight", fontWeight);
    std::string widthText;
    if (stringMember(value, "width", widthText)) width = readWidth(widthText.c_str());
    top = intMember(value, "top");
    left = intMember(value, "left");
}

Element::Element(const rapidjson::Value &value) {
    if (!value.IsObject()) return;
    stringMember(value, "key", key);
    const rapidjson::Value *styleValue = member(value, "style");
    if (styleValue != nullptr && styleValue->IsObject()) style = ElementStyle(*styleValue);
    stringMember(value, "rule", rule);
}

Elements::Elements(const rapidjson::Value &value) {
    if (!value.IsArray()) return;
    elements.reserve(value.Size());
    for (const auto &entry : value.GetArray()) elements.emplace_back(entry);
}
