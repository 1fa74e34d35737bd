#pragma once
// JSON texts as rapidjson values, built so that running out of memory is an error, not a crash:
// rapidjson's own pool hands out a null pointer when it cannot grow, and its callers write
// through it.

#include <rapidjson/document.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>

namespace json {

// The parser's stacks (nesting, values under construction) on malloc, throwing when it fails.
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

using Pool = rapidjson::MemoryPoolAllocator<>;
using Document = rapidjson::GenericDocument<rapidjson::UTF8<>, Pool, ThrowingHeap>;

}  // namespace json

// A parsed JSON text. Its values (rapidjson::Value, as a rapidjson::Document's) stay valid as long
// as the JsonDocument: strings point into its own copy of the text, parsed in place, and arrays and
// objects live in one block, sized from the text before parsing, that no allocation can outgrow.
class JsonDocument {
public:
    JsonDocument() = default;
    JsonDocument(const JsonDocument &) = delete;
    JsonDocument &operator=(const JsonDocument &) = delete;

    // Parses `text` as rapidjson's Document::Parse(text, length) with kParseIterativeFlag does (the
    // same texts accepted, the same values; a UTF-8 byte order mark at the start skipped; nesting
    // kept on the heap; a zero byte ends the text). False, with a null root, when it is no JSON
    // text. Throws std::bad_alloc when memory runs out.
    bool parse(const std::string &text);

    const rapidjson::Value &root() const;

private:
    std::string text_;
    std::unique_ptr<char[]> block_;
    std::unique_ptr<json::Pool> pool_;
    std::unique_ptr<json::Document> document_;
};

// The template of the last receipt, kept parsed: a till sends the same template with every
// receipt. One entry for the whole process, shared by every thread (its values are only read);
// another text replaces it, and texts above kTemplateCacheLimit bytes are parsed every time and
// never kept. Never null: a text that is no JSON gives a document with a null root. Throws only
// std::bad_alloc.
std::shared_ptr<const JsonDocument> parsedTemplate(const std::string &text);

constexpr size_t kTemplateCacheLimit = 1 << 20;
