#pragma once
// JSON texts as rapidjson values, built so that running out of memory is an error, not a crash:
// rapidjson's own Document writes through the null pointer that a failed allocation gives.

#include <rapidjson/document.h>

#include <memory>
#include <string>

// A parsed JSON text. Its values live in a memory pool of its own, as a rapidjson::Document's do,
// and stay valid as long as the JsonDocument. The text is read twice: once to size the pool, so
// that no allocation can fail halfway through rapidjson's code, once to build the values.
class JsonDocument {
public:
    JsonDocument() = default;
    JsonDocument(const JsonDocument &) = delete;
    JsonDocument &operator=(const JsonDocument &) = delete;

    // Parses all of `text` as rapidjson's Document::Parse with kParseIterativeFlag does (the same
    // texts accepted, the same values; nesting kept on the heap). False, with a null root, when
    // it is no JSON text. Throws std::bad_alloc when memory runs out.
    bool parse(const std::string &text);

    const rapidjson::Value &root() const { return root_; }

private:
    std::unique_ptr<rapidjson::MemoryPoolAllocator<>> pool_;
    rapidjson::Value root_;
};
