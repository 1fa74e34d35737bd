#pragma once
// UTF-8 to GBK (code page 936) printer text. Table driven; characters without a two-byte GBK
// code are dropped, never replaced.

#include <cstddef>
#include <cstdint>
#include <string>

// Converts `length` UTF-8 bytes at `source` into a malloc'ed buffer stored in *out (the caller
// frees it), zero-terminated; returns the GBK byte count without the terminator. Returns -1,
// leaving *out alone, for null pointers or a negative length, and -1 with *out null when the
// buffer cannot be allocated.
int utf8ToGbkBuffer(uint8_t **out, const uint8_t *source, int32_t length);

// The GBK form of a UTF-8 text; empty when utf8ToGbkBuffer fails.
std::string utf82gbkString(const std::string &text);

// Appends the GBK form of `length` UTF-8 bytes at `source` to `out`: the bytes of utf8ToGbkBuffer,
// converted in place at the end of `out` with no buffer of their own. Throws std::bad_alloc when
// `out` cannot grow (leaving it as it was).
void appendUtf8AsGbk(std::string &out, const char *source, size_t length);

// The byte count that appendUtf8AsGbk gives for a UTF-8 text handed in pieces, found without
// converting: their concatenation's count. value() is what the pieces so far give for certain
// (never more than the final count), finish() the whole count once every piece is in.
class GbkLength {
public:
    void add(const char *bytes, size_t size);
    void addCount(size_t n) { count_ += n; }
    size_t value() const { return count_; }
    // No bytes wait for the next piece.
    bool clean() const { return held_ == 0; }
    size_t finish();

private:
    uint8_t heldBytes_[2] = {};  // the start of a step that the next piece decides
    size_t held_ = 0;
    size_t count_ = 0;
};
