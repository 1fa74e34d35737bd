#include "template/rules.h"

namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Length of the placeholder "{{letters}}" that starts at `pos`, or 0. The letter run is taken
// whole: a shorter run would be followed by a letter, never by "}}", so no backtracking is needed.
size_t placeholderAt(const std::string &text, size_t pos) {
    const size_t n = text.size();
    if (pos + 1 >= n || text[pos] != '{' || text[pos + 1] != '{') return 0;
    size_t end = pos + 2;
    while (end < n && isAsciiLetter(text[end])) ++end;
    if (end == pos + 2 || end + 1 >= n || text[end] != '}' || text[end + 1] != '}') return 0;
    return end + 2 - pos;
}

std::string evaluate(const std::string &rule, const std::string &group, const Element &element,
                     const rapidjson::Value &data) {
    if (rule.empty()) {
        const rapidjson::Value *scope = &data;
        if (!group.empty()) {
            scope = findMember(data, group);
            if (scope == nullptr) return std::string();
        }
        const rapidjson::Value *value = findMember(*scope, element.key);
        return value == nullptr ? std::string() : checkStringValue(*value);
    }
    if (!group.empty()) {
        if (const rapidjson::Value *groupValue = findMember(data, group)) {
            const rapidjson::Value *inner = findMember(*groupValue, element.key);
            return parseRuleStr(rule, inner != nullptr ? *inner : *groupValue);
        }
    }
    const rapidjson::Value *value = findMember(data, element.key);
    return parseRuleStr(rule, value != nullptr ? *value : data);
}

}  // namespace

const rapidjson::Value *findMember(const rapidjson::Value &object, const std::string &name) {
    if (!object.IsObject()) return nullptr;
    rapidjson::Value ref(rapidjson::StringRef(name.data(), name.size()));
    auto it = object.FindMember(ref);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

std::pair<std::string, std::vector<std::string>> getRuleStrAndElements(const std::string &rule) {
    std::pair<std::string, std::vector<std::string>> result;
    std::string &format = result.first;
    format.reserve(rule.size());
    size_t pos = 0;
    while (pos < rule.size()) {
        const size_t length = placeholderAt(rule, pos);
        if (length == 0) {
            format.push_back(rule[pos++]);
            continue;
        }
        format.append("%s");
        result.second.emplace_back(rule, pos + 2, length - 4);
        pos += length;
    }
    return result;
}

std::string parseRuleStr(const std::string &rule, const rapidjson::Value &value) {
    if (!value.IsObject()) return rule;
    const auto split = getRuleStrAndElements(rule);
    const std::string &format = split.first;
    const std::vector<std::string> &names = split.second;
    std::string out;
    out.reserve(format.size());
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 >= format.size() || format[i + 1] != 's' || next == names.size()) {
            out.push_back(format[i]);
            continue;
        }
        const std::string &name = names[next++];
        const rapidjson::Value *member = findMember(value, name);
        if (member == nullptr) {
            out.append("{{").append(name).append("}}");
        } else if (member->IsString()) {
            out.append(member->GetString());
        } else {
            throw RuleError{};
        }
        ++i;
    }
    return out;
}

std::string checkStringValue(const rapidjson::Value &value) {
    return value.IsString() ? std::string(value.GetString()) : std::string();
}

std::string parseRuleText(const std::string &rule, const std::string &group, const Element &element,
                          const rapidjson::Value &data) {
    try {
        return evaluate(rule, group, element, data);
    } catch (...) {
        return std::string();
    }
}

std::vector<std::string> stringSplit(const std::string &text, const std::string &delimiters) {
    std::vector<std::string> pieces;
    size_t start = text.find_first_not_of(delimiters);
    while (start != std::string::npos) {
        const size_t end = text.find_first_of(delimiters, start);
        pieces.emplace_back(text, start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? end : text.find_first_not_of(delimiters, end);
    }
    return pieces;
}
