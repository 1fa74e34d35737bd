#pragma once
// Rule substitution: {{name}} placeholders (ASCII letters only) filled with string members of a
// data object.

#include "template/model.h"

#include <rapidjson/document.h>

#include <string>
#include <utility>
#include <vector>

// Raised by parseRuleStr when a placeholder's member is present but not a string. Carries nothing:
// every caller turns it into an empty text.
struct RuleError {};

// The rule with each placeholder replaced by "%s", and the placeholder names in order.
std::pair<std::string, std::vector<std::string>> getRuleStrAndElements(const std::string &rule);

// The rule filled from `value`; the rule unchanged when `value` is no object. A placeholder
// without a member stays as written. Throws RuleError (see above).
std::string parseRuleStr(const std::string &rule, const rapidjson::Value &value);

// The member `name` of an object (the first one of that name), or null; null for a non-object.
const rapidjson::Value *findMember(const rapidjson::Value &object, const std::string &name);

// The text of a JSON string, else "".
std::string checkStringValue(const rapidjson::Value &value);

// The text that `element` prints against `data`, evaluated inside the data member `group` when
// that is not empty. Never fails: any failure gives "".
std::string parseRuleText(const std::string &rule, const std::string &group, const Element &element,
                          const rapidjson::Value &data);

// The non-empty pieces of `text` between characters of `delimiters`.
std::vector<std::string> stringSplit(const std::string &text, const std::string &delimiters);
