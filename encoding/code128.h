#pragma once
// Code 128 symbols as modules: one byte per module, 0xFF for a bar and 0x00 for a space, with
// 10-module quiet zones on both sides. The encoder picks, among code sets A, B and C, the
// shortest symbol that fits the caller's buffer; it never writes more than `maxModules` bytes and
// writes nothing when it returns 0. Re-entrant; no diagnostics.

#include <cstddef>

extern "C" {

// Module allowance for `text` (zero-terminated): 11 * ((L * 11) / 10) + 55 for L bytes, spaces
// and "[FNC1]" counted as written.
size_t code128_estimate_len(const char *text);

// Barcode texts: "[FNC1]" (exactly so) stands for the function character FNC1 and spaces are
// left out; the rest goes to code128_encode_bytes. Returns the module count, or 0.
size_t code128_encode_gs1(const char *text, unsigned char *modules, size_t maxModules);

// Encodes a zero-terminated byte text in which 0xF1..0xF4 are FNC1..FNC4 and 0x01..0x7F are
// characters. Returns 11 * n + 44 modules for a symbol of n codes (start and switches included),
// or 0 when maxModules is below 66, a byte cannot be encoded, no symbol fits, or memory runs out.
// A maxModules above 65,535 + 44 counts as that bound.
size_t code128_encode_bytes(const char *text, unsigned char *modules, size_t maxModules);

}

// The longest text, as code128_encode_bytes takes it, whose symbol can fit `maxModules` modules:
// 11 modules a code, at most two bytes a code (a digit pair in code set C), after the start code
// and within the 44 modules of quiet zones, check code and stop. Any longer text gives 0.
constexpr size_t code128MaxText(size_t maxModules) { return maxModules < 66 ? 0 : 2 * ((maxModules - 44) / 11 - 1); }

// The length of the text that code128_encode_gs1 hands on (each "[FNC1]" one byte, spaces left
// out), for a text handed in pieces that hold no zero byte, without a copy. value() never exceeds
// the final count, which finish() gives once every piece is in.
class Code128TextLength {
public:
    void add(const char *bytes, size_t size);
    void addCount(size_t n) { count_ += n; }
    size_t value() const { return count_ + (matched_ ? 1 : 0); }
    bool clean() const { return matched_ == 0; }
    size_t finish() {
        count_ += matched_;  // a "[FNC1]" cut short is copied as it stands
        matched_ = 0;
        return count_;
    }

private:
    size_t count_ = 0;
    size_t matched_ = 0;  // bytes of "[FNC1]" seen so far
};
