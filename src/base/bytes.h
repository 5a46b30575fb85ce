#pragma once

// Integers read out of binary formats (the ZIP container of XLSX uploads, ICO files).

#include <cstddef>
#include <cstdint>

namespace dormel::base {

// The unsigned little-endian integer of sizeof(T) bytes at `at` in `bytes`, a run of chars or
// unsigned chars. The caller has checked that the bytes are there.
template <class T, class Bytes>
T LittleEndian(const Bytes& bytes, size_t at) {
  uint64_t v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v |= uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  return static_cast<T>(v);
}

}  // namespace dormel::base
