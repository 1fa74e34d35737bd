#include "template/rules.h"

#include <cstring>
#include <random>
#include <string_view>
#include <unordered_map>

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

struct Placeholder {
    size_t at, length;  // the whole "{{name}}"
    // What parseRuleStr writes for it: the member's text, or the placeholder as written.
    const char *text = nullptr;
    size_t size = 0;
};

// The placeholders of `rule` from left to right, never overlapping, as the pattern finds them.
// Only the braces are visited one by one; the text between them is skipped with memchr.
std::vector<Placeholder> placeholdersOf(const std::string &rule) {
    std::vector<Placeholder> found;
    const char *base = rule.data();
    size_t pos = 0;
    while (pos + 1 < rule.size()) {
        const void *brace = std::memchr(base + pos, '{', rule.size() - pos);
        if (!brace) break;
        pos = static_cast<size_t>(static_cast<const char *>(brace) - base);
        const size_t length = placeholderAt(rule, pos);
        if (length == 0) {
            ++pos;
            continue;
        }
        found.push_back({pos, length});
        pos += length;
    }
    return found;
}

// Hands rule[from, to) to plain() and counts the "%s" pairs inside it, which take names like the
// placeholders' own "%s" do; calls take() for each, in order.
template <class Plain, class Take>
void walkPlain(const std::string &rule, size_t from, size_t to, Plain plain, Take take) {
    const char *base = rule.data();
    while (from < to) {
        const void *percent = std::memchr(base + from, '%', to - from);
        const size_t at = percent ? static_cast<size_t>(static_cast<const char *>(percent) - base) : to;
        if (at + 1 >= to || base[at + 1] != 's') {
            // No pair here: everything up to and including this '%' is plain.
            const size_t stop = at < to ? at + 1 : to;
            plain(base + from, stop - from);
            from = stop;
            continue;
        }
        plain(base + from, at - from);
        take();
        from = at + 2;
    }
}

// The format text of `rule` in order: its plain runs to plain(), each "%s" to take().
template <class Plain, class Take>
void walkFormat(const std::string &rule, const std::vector<Placeholder> &placeholders, Plain plain, Take take) {
    size_t pos = 0;
    for (const Placeholder &p : placeholders) {
        walkPlain(rule, pos, p.at, plain, take);
        take();
        pos = p.at + p.length;
    }
    walkPlain(rule, pos, rule.size(), plain, take);
}

// Per-thread index of large objects' members, while a MemberIndexScope lives.
constexpr rapidjson::SizeType kIndexedMembers = 16;

inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// SipHash-1-3 with a key drawn once per process: member names come from the script, and with an
// unkeyed hash crafted names could all share one bucket and make every lookup a full search.
struct NameHash {
    uint64_t k0, k1;

    static void round(uint64_t &v0, uint64_t &v1, uint64_t &v2, uint64_t &v3) {
        v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
        v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
        v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
        v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
    }

    size_t operator()(std::string_view name) const {
        uint64_t v0 = 0x736f6d6570736575ull ^ k0, v1 = 0x646f72616e646f6dull ^ k1;
        uint64_t v2 = 0x6c7967656e657261ull ^ k0, v3 = 0x7465646279746573ull ^ k1;
        const auto *p = reinterpret_cast<const unsigned char *>(name.data());
        const size_t n = name.size();
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t m = 0;
            for (int k = 0; k < 8; ++k) m |= uint64_t(p[i + k]) << (8 * k);
            v3 ^= m;
            round(v0, v1, v2, v3);
            v0 ^= m;
        }
        uint64_t last = uint64_t(n) << 56;
        for (int k = 0; i + k < n; ++k) last |= uint64_t(p[i + k]) << (8 * k);
        v3 ^= last;
        round(v0, v1, v2, v3);
        v0 ^= last;
        v2 ^= 0xFF;
        for (int r = 0; r < 3; ++r) round(v0, v1, v2, v3);
        return static_cast<size_t>(v0 ^ v1 ^ v2 ^ v3);
    }
};

NameHash processNameHash() {
    std::random_device device;
    auto draw = [&] { return uint64_t(device()) << 32 | device(); };
    return NameHash{draw(), draw()};
}

// The members of one object by name, in an open-addressing table of member numbers: a probe
// touches one small slot array, and names are compared only where the hash's upper half agrees.
class MemberTable {
public:
    MemberTable(const rapidjson::Value &object, const NameHash &hash) : members_(&*object.MemberBegin()), hash_(hash) {
        const uint32_t count = object.MemberCount();
        size_t capacity = 16;
        while (capacity < 2 * static_cast<size_t>(count)) capacity *= 2;
        slots_.assign(capacity, Slot{0, 0});
        mask_ = capacity - 1;
        for (uint32_t i = 0; i < count; ++i) {
            const std::string_view name = nameOf(i);
            const size_t h = hash_(name);
            size_t pos = h & mask_;
            // The first member of a repeated name keeps the slot.
            while (slots_[pos].number != 0 && !matches(slots_[pos], h, name)) pos = (pos + 1) & mask_;
            if (slots_[pos].number == 0) slots_[pos] = Slot{tagOf(h), i + 1};
        }
    }

    const rapidjson::Value *find(std::string_view name) const {
        const size_t h = hash_(name);
        for (size_t pos = h & mask_; slots_[pos].number != 0; pos = (pos + 1) & mask_)
            if (matches(slots_[pos], h, name)) return &members_[slots_[pos].number - 1].value;
        return nullptr;
    }

private:
    struct Slot {
        uint32_t tag;
        uint32_t number;  // member index + 1; 0 is an empty slot
    };

    static uint32_t tagOf(size_t h) { return static_cast<uint32_t>(static_cast<uint64_t>(h) >> 32); }
    std::string_view nameOf(uint32_t i) const {
        return std::string_view(members_[i].name.GetString(), members_[i].name.GetStringLength());
    }
    bool matches(const Slot &slot, size_t h, std::string_view name) const {
        return slot.tag == tagOf(h) && nameOf(slot.number - 1) == name;
    }

    const rapidjson::Value::Member *members_;
    NameHash hash_;
    std::vector<Slot> slots_;
    size_t mask_ = 0;
};

}  // namespace

struct MemberIndexScope::Index {
    std::unordered_map<const rapidjson::Value *, MemberTable> objects;
    // The text lengths of long strings, which a placeholder or key may print many times over.
    std::unordered_map<const rapidjson::Value *, size_t> lengths;

    const MemberTable &of(const rapidjson::Value &object) {
        auto found = objects.find(&object);
        if (found != objects.end()) return found->second;
        static const NameHash hash = processNameHash();
        return objects.emplace(&object, MemberTable(object, hash)).first->second;
    }
};

namespace {
thread_local MemberIndexScope::Index *activeIndex = nullptr;
}  // namespace

MemberIndexScope::MemberIndexScope() {
    if (activeIndex) return;  // an enclosing scope's index serves
    owned_ = std::make_unique<Index>();
    activeIndex = owned_.get();
}

MemberIndexScope::~MemberIndexScope() {
    if (owned_) activeIndex = nullptr;
}

namespace {

FilledText evaluate(const std::string &rule, const std::string &group, const Element &element,
                    const rapidjson::Value &data) {
    if (rule.empty()) {
        const rapidjson::Value *scope = &data;
        if (!group.empty()) {
            scope = findMember(data, group);
            if (scope == nullptr) return FilledText();
        }
        const rapidjson::Value *value = findMember(*scope, element.key);
        return value == nullptr ? FilledText() : FilledText(stringText(*value));
    }
    if (!group.empty()) {
        if (const rapidjson::Value *groupValue = findMember(data, group)) {
            const rapidjson::Value *inner = findMember(*groupValue, element.key);
            return fillRule(rule, inner != nullptr ? *inner : *groupValue);
        }
    }
    const rapidjson::Value *value = findMember(data, element.key);
    return fillRule(rule, value != nullptr ? *value : data);
}

// Strings at least this long have their text length kept while an index lives.
constexpr rapidjson::SizeType kKeptLength = 4096;

}  // namespace

const rapidjson::Value *findMember(const rapidjson::Value &object, const std::string &name) {
    if (!object.IsObject()) return nullptr;
    if (activeIndex && object.MemberCount() >= kIndexedMembers) {
        return activeIndex->of(object).find(std::string_view(name));
    }
    rapidjson::Value ref(rapidjson::StringRef(name.data(), name.size()));
    auto it = object.FindMember(ref);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

std::pair<std::string, std::vector<std::string>> getRuleStrAndElements(const std::string &rule) {
    std::pair<std::string, std::vector<std::string>> result;
    std::string &format = result.first;
    format.reserve(rule.size());
    size_t pos = 0;
    for (const Placeholder &p : placeholdersOf(rule)) {
        format.append(rule, pos, p.at - pos).append("%s");
        result.second.emplace_back(rule, p.at + 2, p.length - 4);
        pos = p.at + p.length;
    }
    format.append(rule, pos, std::string::npos);
    return result;
}

std::string FilledText::str() const {
    if (count_ == 1) return std::string(few_[0]);
    std::string out;
    out.reserve(size_);
    for (const std::string_view piece : *this) out.append(piece.data(), piece.size());
    return out;
}

FilledText fillRule(const std::string &rule, const rapidjson::Value &value) {
    if (!value.IsObject()) return FilledText(rule);
    // One pass over the format text: each "%s" of it, a placeholder's or one that stood in the
    // rule, takes the next placeholder name in turn; once the names are used up, a "%s" stays as
    // it is. A text too long to be in any result is refused; once it is, only the members' types
    // still matter.
    const std::vector<Placeholder> placeholders = placeholdersOf(rule);
    FilledText out;
    size_t length = 0;  // stops at kMaxRuleText + 1
    auto add = [&](std::string_view piece) {
        if (length > kMaxRuleText) return;
        if (piece.size() > kMaxRuleText - length) {
            length = kMaxRuleText + 1;
            return;
        }
        length += piece.size();
        out.add(piece);
    };
    size_t next = 0;
    std::string name;
    walkFormat(
        rule, placeholders, [&](const char *s, size_t n) { add(std::string_view(s, n)); },
        [&] {
            if (next == placeholders.size()) return add(std::string_view("%s", 2));
            const Placeholder &p = placeholders[next++];
            name.assign(rule, p.at + 2, p.length - 4);
            const rapidjson::Value *member = findMember(value, name);
            if (member == nullptr) return add(std::string_view(rule.data() + p.at, p.length));
            if (!member->IsString()) throw RuleError{};
            if (length <= kMaxRuleText) add(stringText(*member));
        });
    if (length > kMaxRuleText) throw RuleTooLong{};
    return out;
}

std::string parseRuleStr(const std::string &rule, const rapidjson::Value &value) { return fillRule(rule, value).str(); }

std::string checkStringValue(const rapidjson::Value &value) {
    return value.IsString() ? std::string(value.GetString()) : std::string();
}

std::string_view stringText(const rapidjson::Value &value) {
    if (!value.IsString()) return std::string_view();
    const char *text = value.GetString();
    const rapidjson::SizeType size = value.GetStringLength();
    if (activeIndex && size >= kKeptLength) {
        auto found = activeIndex->lengths.find(&value);
        if (found == activeIndex->lengths.end())
            found = activeIndex->lengths.emplace(&value, strnlen(text, size)).first;
        return std::string_view(text, found->second);
    }
    return std::string_view(text, strnlen(text, size));
}

std::string parseRuleText(const std::string &rule, const std::string &group, const Element &element,
                          const rapidjson::Value &data) {
    return fillElementText(rule, group, element, data).str();
}

FilledText fillElementText(const std::string &rule, const std::string &group, const Element &element,
                           const rapidjson::Value &data) {
    try {
        return evaluate(rule, group, element, data);
    } catch (const RuleError &) {
        return FilledText();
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
