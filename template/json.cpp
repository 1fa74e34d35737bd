#include "template/json.h"

#include <rapidjson/reader.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// The reader's own stack (nesting, string bytes) on malloc, throwing when it fails.
class ThrowingHeap {
public:
    static const bool kNeedFree = true;
    void *Malloc(size_t size) {
        if (!size) return nullptr;
        void *p = std::malloc(size);
        if (!p) throw std::bad_alloc();
        return p;
    }
    void *Realloc(void *original, size_t, size_t newSize) {
        if (newSize == 0) {
            std::free(original);
            return nullptr;
        }
        void *p = std::realloc(original, newSize);
        if (!p) throw std::bad_alloc();
        return p;
    }
    static void Free(void *p) { std::free(p); }
};

// The pool bytes of each kind of value, as the Builder below takes them.
size_t stringBytes(size_t length) { return RAPIDJSON_ALIGN(length + 1); }
size_t arrayBytes(size_t elements) { return RAPIDJSON_ALIGN(elements * sizeof(rapidjson::Value)); }
// AddMember starts an object at 16 members and grows it by half; while its block is the pool's
// last, it grows in place.
size_t nextMemberCapacity(size_t capacity) { return capacity ? capacity + (capacity + 1) / 2 : 16; }
size_t objectBytes(size_t members) {
    size_t capacity = 0;
    while (capacity < members) capacity = nextMemberCapacity(capacity);
    return RAPIDJSON_ALIGN(capacity * sizeof(rapidjson::Value::Member));
}

// First pass: the pool bytes that the values of a text take.
class Counter : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Counter> {
public:
    size_t bytes = 0;
    bool Default() { return true; }
    bool String(const char *, rapidjson::SizeType n, bool) { return add(stringBytes(n)); }
    bool Key(const char *, rapidjson::SizeType n, bool) { return add(stringBytes(n)); }
    bool EndObject(rapidjson::SizeType members) { return add(members ? objectBytes(members) : 0); }
    bool EndArray(rapidjson::SizeType elements) { return add(elements ? arrayBytes(elements) : 0); }

private:
    bool add(size_t n) {
        bytes += n;
        return true;
    }
};

// Second pass: the values, built as rapidjson's Document builds them, in a pool whose one chunk
// holds them all. rapidjson's pool returns null when it cannot add a chunk and its callers write
// through that pointer; so every allocation is checked against the room left first.
class Builder {
public:
    explicit Builder(rapidjson::MemoryPoolAllocator<> &pool) : pool_(pool) {}

    bool Null() { return push(rapidjson::Value()); }
    bool Bool(bool b) { return push(rapidjson::Value(b)); }
    bool Int(int i) { return push(rapidjson::Value(i)); }
    bool Uint(unsigned u) { return push(rapidjson::Value(u)); }
    bool Int64(int64_t i) { return push(rapidjson::Value(i)); }
    bool Uint64(uint64_t u) { return push(rapidjson::Value(u)); }
    bool Double(double d) { return push(rapidjson::Value(d)); }
    bool RawNumber(const char *s, rapidjson::SizeType n, bool copy) { return String(s, n, copy); }
    bool String(const char *s, rapidjson::SizeType n, bool) {
        room(stringBytes(n));
        auto *copy = static_cast<char *>(pool_.Malloc(n + size_t(1)));
        std::memcpy(copy, s, n);
        copy[n] = '\0';
        return push(rapidjson::Value(rapidjson::StringRef(copy, n)));
    }
    bool Key(const char *s, rapidjson::SizeType n, bool copy) { return String(s, n, copy); }
    bool StartObject() { return true; }
    bool StartArray() { return true; }

    bool EndObject(rapidjson::SizeType members) {
        rapidjson::Value object(rapidjson::kObjectType);
        const size_t first = stack_.size() - 2 * size_t(members);
        size_t capacity = 0;
        for (size_t i = first; i < stack_.size(); i += 2) {
            if (object.MemberCount() == capacity) {
                const size_t grown = nextMemberCapacity(capacity);
                room(RAPIDJSON_ALIGN(grown * sizeof(rapidjson::Value::Member)) -
                     RAPIDJSON_ALIGN(capacity * sizeof(rapidjson::Value::Member)));
                capacity = grown;
            }
            object.AddMember(stack_[i], stack_[i + 1], pool_);
        }
        stack_.resize(first);
        return push(std::move(object));
    }
    bool EndArray(rapidjson::SizeType elements) {
        rapidjson::Value array(rapidjson::kArrayType);
        if (elements) {
            room(arrayBytes(elements));
            array.Reserve(elements, pool_);
        }
        const size_t first = stack_.size() - elements;
        for (size_t i = first; i < stack_.size(); ++i) array.PushBack(stack_[i], pool_);
        stack_.resize(first);
        return push(std::move(array));
    }

    rapidjson::Value takeRoot() { return std::move(stack_.back()); }

private:
    // Size() and Capacity() sum the chunks; with one chunk they are its use and its size.
    void room(size_t n) {
        if (n > pool_.Capacity() - pool_.Size()) throw std::bad_alloc();
    }
    bool push(rapidjson::Value &&v) {
        stack_.push_back(std::move(v));
        return true;
    }

    rapidjson::MemoryPoolAllocator<> &pool_;
    std::vector<rapidjson::Value> stack_;
};

template <typename Handler>
bool read(const std::string &text, Handler &handler) {
    // The same stream as Document::Parse(str, length): the text's end, or a zero byte, ends it.
    rapidjson::MemoryStream memory(text.data(), text.size());
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> in(memory);
    ThrowingHeap heap;
    rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, ThrowingHeap> reader(&heap);
    // Iterative parsing keeps the nesting on the heap: the recursive parser overflows the stack
    // on a text of a few hundred thousand '['.
    return !reader.Parse<rapidjson::kParseIterativeFlag>(in, handler).IsError();
}

}  // namespace

bool JsonDocument::parse(const std::string &text) {
    root_.SetNull();
    pool_.reset();
    Counter counter;
    if (!read(text, counter)) return false;
    // One chunk for every value; the first allocation makes it (and is counted in).
    const size_t first = RAPIDJSON_ALIGN(1);
    pool_ = std::make_unique<rapidjson::MemoryPoolAllocator<>>(counter.bytes + first);
    if (!pool_->Malloc(1)) throw std::bad_alloc();
    Builder builder(*pool_);
    if (!read(text, builder)) return false;
    root_ = builder.takeRoot();
    return true;
}
