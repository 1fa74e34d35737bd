#pragma once
// Rule substitution: {{name}} placeholders (ASCII letters only) filled with string members of a
// data object.

#include "template/model.h"

#include <rapidjson/document.h>

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

// Raised by parseRuleStr when a placeholder's member is present but not a string. Carries nothing:
// every caller turns it into an empty text.
struct RuleError {};

// The longest text a rule is filled to: the longest result of any call (a receipt's length is an
// int; receipt lines and rows print nothing of a longer text, and the markups hold far less).
constexpr size_t kMaxRuleText = 0x7FFFFFFF;

// Raised by parseRuleStr, before anything is built, for a rule whose text would be longer than
// kMaxRuleText: an allocation refused in advance, so that it ends the call as running out of memory
// does, however many times a placeholder repeats a large member.
struct RuleTooLong : std::bad_alloc {
    const char *what() const noexcept override { return "rule text too long"; }
};

// The rule with each placeholder replaced by "%s", and the placeholder names in order.
std::pair<std::string, std::vector<std::string>> getRuleStrAndElements(const std::string &rule);

// The rule filled from `value`; the rule unchanged when `value` is no object. A placeholder
// without a member stays as written. Throws RuleError, or else RuleTooLong (see above).
std::string parseRuleStr(const std::string &rule, const rapidjson::Value &value);

// The member `name` of an object (the first one of that name), or null; null for a non-object.
const rapidjson::Value *findMember(const rapidjson::Value &object, const std::string &name);

// While one lives on a thread, findMember finds the members of a large object through an index of
// its names, built at the object's first lookup, so that N lookups over N members cost about
// N log N, not N x N. Objects looked up meanwhile must stay where they are, unchanged: one scope
// belongs around one walk over documents that outlive it. Scopes nest (the outermost one's index
// serves); not to be moved to another thread.
class MemberIndexScope {
public:
    MemberIndexScope();
    ~MemberIndexScope();
    MemberIndexScope(const MemberIndexScope &) = delete;
    MemberIndexScope &operator=(const MemberIndexScope &) = delete;

    struct Index;

private:
    std::unique_ptr<Index> owned_;
};

// The text of a JSON string, else "".
std::string checkStringValue(const rapidjson::Value &value);

// The text that `element` prints against `data`, evaluated inside the data member `group` when
// that is not empty; "" when a placeholder's member is not a string. Running out of memory, and
// RuleTooLong, are the caller's: they end the whole call.
std::string parseRuleText(const std::string &rule, const std::string &group, const Element &element,
                          const rapidjson::Value &data);

// The non-empty pieces of `text` between characters of `delimiters`.
std::vector<std::string> stringSplit(const std::string &text, const std::string &delimiters);
