#pragma once
// Appends an EscPos builder's output to a byte string and releases it. Takes exactly `len` bytes,
// so commands that carry zero bytes survive; a null buffer appends nothing.
//
// `len` is taken by reference and read only inside, after every argument has been evaluated, so
// the one-line form appendBuilder(out, EscPos::align(n, len), len) sees the count that the
// builder stored (by value, the count could be read before the builder runs).

#include <cstdint>
#include <memory>
#include <string>

inline void appendBuilder(std::string &out, uint8_t *bytes, const int &len) {
    const std::unique_ptr<uint8_t[]> owned(bytes);  // released also when the append throws
    if (owned && len > 0) out.append(reinterpret_cast<const char *>(owned.get()), static_cast<size_t>(len));
}
