#pragma once
// Appends an EscPos builder's output to a byte string and releases it. Takes exactly `len` bytes,
// so commands that carry zero bytes survive; a null buffer appends nothing.

#include <cstdint>
#include <string>

inline void appendBuilder(std::string &out, uint8_t *bytes, int len) {
    if (bytes == nullptr) return;
    if (len > 0) out.append(reinterpret_cast<const char *>(bytes), static_cast<size_t>(len));
    delete[] bytes;
}
