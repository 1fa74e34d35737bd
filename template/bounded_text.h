#pragma once
// The one bound of the texts that a script receives whole (the markups and the XML print model),
// and the bounded text that they and the template walk collect.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

// The longest text handed out: V8's longest string on 64-bit hosts ((1 << 29) - 24 characters).
// A "newline" count, and data members printed many times over, can both reach it.
constexpr size_t kMaxMarkupBytes = (size_t{1} << 29) - 24;

// A text that never grows past its limit. Once a piece has not fitted it stays refused, its bytes
// let go, so that the generator gives "" rather than a text with a hole in it.
class BoundedText {
public:
    explicit BoundedText(std::string start = std::string(), size_t limit = kMaxMarkupBytes)
        : text_(std::move(start)), limit_(limit) {}

    // How many more bytes the text takes; 0 once refused.
    size_t room() const { return tooLong_ ? 0 : limit_ - text_.size(); }
    bool tooLong() const { return tooLong_; }

    // For a piece about to be built that will be at least `size` bytes long, where `limit` bytes
    // are left for it: false, refusing the text, when it cannot fit.
    bool admits(size_t size, size_t limit) {
        if (size > limit) refuse();
        return !tooLong_;
    }
    // A piece built within a limit: its bytes, or "" with the text refused when it did not fit.
    std::string admitted(std::optional<std::string> piece) {
        if (!piece) refuse();
        return piece ? std::move(*piece) : std::string();
    }
    void refuse() {
        tooLong_ = true;
        std::string().swap(text_);
    }

    bool append(const std::string &bytes) {
        if (bytes.size() > room()) refuse();
        if (tooLong_) return false;
        text_ += bytes;
        return true;
    }

    std::string take() { return std::move(text_); }

private:
    std::string text_;
    size_t limit_;
    bool tooLong_ = false;
};
