#pragma once
// Rule substitution: {{name}} placeholders (ASCII letters only) filled with string members of a
// data object.

#include "template/model.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <string_view>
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

// A filled text held in place: the runs of a rule and of the data's string members that it is
// made of, in order, so that a text which cannot print is measured instead of built. It points
// into the rule and the data, which must outlive it. No piece holds a zero byte.
class FilledText {
public:
    FilledText() = default;
    explicit FilledText(std::string_view whole) { add(whole); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // The pieces in order, none of them empty.
    const std::string_view *begin() const { return more_.empty() ? few_ : more_.data(); }
    const std::string_view *end() const { return begin() + count_; }
    // The text itself.
    std::string str() const;

    void add(std::string_view piece) {
        if (piece.empty()) return;
        if (count_ < kFew) {
            few_[count_] = piece;
        } else {
            if (more_.empty()) more_.assign(few_, few_ + kFew);
            more_.push_back(piece);
        }
        ++count_;
        size_ += piece.size();
    }

private:
    // Most texts are a member, or a member and a label: no allocation for them.
    static constexpr size_t kFew = 3;
    std::string_view few_[kFew];
    std::vector<std::string_view> more_;  // every piece, once there are more than kFew
    size_t count_ = 0;
    size_t size_ = 0;
};

// The rule with each placeholder replaced by "%s", and the placeholder names in order.
std::pair<std::string, std::vector<std::string>> getRuleStrAndElements(const std::string &rule);

// The rule filled from `value`; the rule unchanged when `value` is no object. A placeholder
// without a member stays as written. Throws RuleError, or else RuleTooLong (see above).
std::string parseRuleStr(const std::string &rule, const rapidjson::Value &value);
// The same text in place, with the same failures.
FilledText fillRule(const std::string &rule, const rapidjson::Value &value);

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
// The same text in place: a string's text ends at its first zero byte. Within a MemberIndexScope,
// the length of a long string is found once.
std::string_view stringText(const rapidjson::Value &value);

// The text that `element` prints against `data`, evaluated inside the data member `group` when
// that is not empty; "" when a placeholder's member is not a string. Running out of memory, and
// RuleTooLong, are the caller's: they end the whole call.
std::string parseRuleText(const std::string &rule, const std::string &group, const Element &element,
                          const rapidjson::Value &data);
// The same text in place (empty where parseRuleText gives ""), with the same failures.
FilledText fillElementText(const std::string &rule, const std::string &group, const Element &element,
                           const rapidjson::Value &data);

// Feeds the pieces of `text` to `counter` (add(bytes, size), value(), and clean() when it holds no
// state between pieces, e.g. no half of a character) until its value passes `cap`, and returns that
// value: at most `cap` only when it is the whole count. A piece that repeats the one before it,
// between clean states, is counted once: a placeholder may repeat a large member many times.
template <class Counter>
size_t countUpTo(const FilledText &text, Counter &counter, size_t cap) {
    std::string_view last;
    size_t lastCount = 0;
    bool lastClean = false;
    for (const std::string_view piece : text) {
        const bool clean = counter.clean();
        if (lastClean && clean && piece.data() == last.data() && piece.size() == last.size()) {
            counter.addCount(lastCount);
        } else {
            const size_t before = counter.value();
            // A long piece goes in slices, so that the count stops soon after it passes the cap.
            constexpr size_t kSlice = 64 * 1024;
            for (size_t at = 0; at < piece.size(); at += kSlice) {
                counter.add(piece.data() + at, std::min(kSlice, piece.size() - at));
                if (counter.value() > cap) return counter.value();
            }
            last = piece;
            lastCount = counter.value() - before;
            lastClean = clean && counter.clean();
        }
        if (counter.value() > cap) return counter.value();
    }
    return counter.finish();
}

// The non-empty pieces of `text` between characters of `delimiters`.
std::vector<std::string> stringSplit(const std::string &text, const std::string &delimiters);
