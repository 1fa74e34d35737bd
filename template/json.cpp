#include "template/json.h"

#include <cstring>
#include <mutex>

namespace {

// The pool bytes that the arrays and objects of `text` can take at the most. A document built in
// place allocates nothing for strings and exactly one block per non-empty array or object: a
// member per ':' and an element per ',' or '[' outside strings bound them from above.
size_t poolBound(const std::string &text) {
    size_t colons = 0, elements = 0;
    const char *p = text.data();
    const char *const end = p + text.size();
    while (p < end) {
        const char c = *p++;
        if (c == ':') {
            ++colons;
        } else if (c == ',' || c == '[') {
            ++elements;
        } else if (c == '"') {
            // To the closing quote: one that an odd run of backslashes precedes is escaped.
            for (;;) {
                const auto *q = static_cast<const char *>(std::memchr(p, '"', static_cast<size_t>(end - p)));
                if (!q) return colons * sizeof(rapidjson::Value::Member) + elements * sizeof(rapidjson::Value);
                const char *b = q;
                while (b > p && b[-1] == '\\') --b;
                p = q + 1;
                if ((q - b) % 2 == 0) break;
            }
        }
    }
    return colons * sizeof(rapidjson::Value::Member) + elements * sizeof(rapidjson::Value);
}

// The bytes of a UTF-8 byte order mark ahead of the text, which editors on Windows write at the
// start of a file. rapidjson's UTF-8 stream over memory skips each of the mark's three bytes where
// it comes next, so part of a mark goes too, and a second mark stays.
size_t byteOrderMark(const std::string &text) {
    size_t n = 0;
    for (const char b : {'\xEF', '\xBB', '\xBF'})
        if (n < text.size() && text[n] == b) ++n;
    return n;
}

}  // namespace

bool JsonDocument::parse(const std::string &text) {
    document_.reset();
    pool_.reset();
    block_.reset();
    const size_t mark = byteOrderMark(text);
    // Room past the end for the parser's 16-byte loads.
    text_.reserve(text.size() - mark + 16);
    text_.assign(text, mark, std::string::npos);
    // The pool's one chunk: the bound, and room for the chunk's header (three words).
    const size_t size = 64 + poolBound(text_);
    block_.reset(new char[size]);
    pool_ = std::make_unique<json::Pool>(block_.get(), size);
    document_ = std::make_unique<json::Document>(pool_.get());
    document_->ParseInsitu<rapidjson::kParseIterativeFlag>(&text_[0]);
    if (document_->HasParseError()) {
        document_.reset();
        return false;
    }
    return true;
}

const rapidjson::Value &JsonDocument::root() const {
    static const rapidjson::Value null;
    return document_ ? *document_ : null;
}

namespace {

struct TemplateEntry {
    std::string text;
    JsonDocument document;
};

struct TemplateCache {
    std::mutex mutex;
    std::shared_ptr<const TemplateEntry> last;
};

// Never destroyed: a worker thread may still be making a receipt while the process exits.
TemplateCache &templateCache() {
    static TemplateCache *const instance = new TemplateCache;
    return *instance;
}

}  // namespace

std::shared_ptr<const JsonDocument> parsedTemplate(const std::string &text) {
    if (text.size() > kTemplateCacheLimit) {
        auto document = std::make_shared<JsonDocument>();
        document->parse(text);
        return document;
    }
    TemplateCache &c = templateCache();
    std::shared_ptr<const TemplateEntry> last;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        last = c.last;
    }
    if (!last || last->text != text) {
        auto entry = std::make_shared<TemplateEntry>();
        entry->text = text;
        entry->document.parse(text);
        last = std::move(entry);
        std::shared_ptr<const TemplateEntry> replaced = last;
        std::lock_guard<std::mutex> lock(c.mutex);
        c.last.swap(replaced);
    }
    // The document shares the entry's life.
    return std::shared_ptr<const JsonDocument>(last, &last->document);
}
