#pragma once
// Appends an EscPos builder's output to a byte string and releases it. Takes exactly `len` bytes,
// so commands that carry zero bytes survive; a null buffer appends nothing.
//
// `len` is taken by reference and read only inside, after every argument has been evaluated, so
// the one-line form appendBuilder(out, EscPos::align(n, len), len) sees the count that the
// builder stored (by value, the count could be read before the builder runs).

#include <cstdint>
#include <string>

inline void appendBuilder(std::string &out, uint8_t *bytes, const int &len) {
    if (bytes == nullptr) return;
    if (len > 0) out.append(reinterpret_cast<const char *>(bytes), static_cast<size_t>(len));
    delete[] bytes;
}
