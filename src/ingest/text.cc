#include "ingest/text.h"

#include <charconv>

#include "base/utf8.h"

namespace dormel::ingest {

bool IsSpace(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

size_t LeadingSpace(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (!IsSpace(b)) break;
      ++i;
      continue;
    }
    auto [r, len] = base::DecodeUtf8(s, i);
    if (r == base::kInvalidRune || !IsSpace(r)) break;
    i += len;
  }
  return i;
}

std::string_view TrimSpace(std::string_view s) {
  s.remove_prefix(LeadingSpace(s));
  // Walk back to the start of each trailing sequence: continuation bytes are 10xxxxxx.
  size_t end = s.size();
  while (end > 0) {
    size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
      --start;
    }
    auto [r, len] = base::DecodeUtf8(s, start);
    if (r == base::kInvalidRune || start + len != end || !IsSpace(r)) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string LowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerASCII(c);
  return out;
}

std::optional<int64_t> ParseInteger(std::string_view s) {
  bool plus = !s.empty() && s.front() == '+';
  if (plus) s.remove_prefix(1);
  if (s.empty() || (plus && (s.front() < '0' || s.front() > '9'))) return std::nullopt;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerASCII(a[i]) != LowerASCII(b[i])) return false;
  }
  return true;
}

}  // namespace dormel::ingest
