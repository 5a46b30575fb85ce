#pragma once

#include <string>
#include <string_view>

// Case folding for protocol and file-format names: only the ASCII capitals are lowered, other
// bytes (UTF-8 included) are kept as they are.
namespace dormel::base {

inline char LowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string LowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerASCII(c);
  return out;
}

// Whether `a` and `b` are equal when ASCII capitals are lowered.
inline bool EqualFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerASCII(a[i]) != LowerASCII(b[i])) return false;
  }
  return true;
}

}  // namespace dormel::base
