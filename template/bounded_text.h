#pragma once
// The one bound of the texts that a script receives whole: the markups and the XML print model.

#include <cstddef>
#include <string>
#include <utility>

// The longest text handed out: V8's longest string on 64-bit hosts ((1 << 29) - 24 characters).
// A "newline" count, and data members printed many times over, can both reach it.
constexpr size_t kMaxMarkupBytes = (size_t{1} << 29) - 24;

// A result text that never grows past kMaxMarkupBytes. Once a piece has not fitted it stays
// refused, so that the generator gives "" rather than a text with a hole in it.
class BoundedText {
public:
    explicit BoundedText(std::string start = std::string()) : text_(std::move(start)) {}

    // How many more bytes the text takes; 0 once refused.
    size_t room() const { return tooLong_ ? 0 : kMaxMarkupBytes - text_.size(); }
    bool tooLong() const { return tooLong_; }

    // For a piece about to be built that will be at least `size` bytes long, where `limit` bytes
    // are left for it: false, refusing the text, when it cannot fit.
    bool admits(size_t size, size_t limit) {
        if (size > limit) tooLong_ = true;
        return !tooLong_;
    }
    void refuse() { tooLong_ = true; }

    bool append(const std::string &bytes) {
        if (bytes.size() > room()) tooLong_ = true;
        if (tooLong_) return false;
        text_ += bytes;
        return true;
    }

    std::string take() { return std::move(text_); }

private:
    std::string text_;
    bool tooLong_ = false;
};
