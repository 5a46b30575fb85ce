#include "ingest/internal/text.h"

#include "base/json_read.h"
#include "base/utf8.h"

namespace dormel::ingest {

bool IsSpace(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return r >= 0x2000 && r <= 0x200A;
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
    if (r == base::kInvalidCodePoint || !IsSpace(r)) break;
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
    if (r == base::kInvalidCodePoint || start + len != end || !IsSpace(r)) break;
    end = start;
  }
  return s.substr(0, end);
}

std::optional<int64_t> ParseInteger(std::string_view s) {
  // A plus sign is allowed here, but only right before a digit ("+-1" is no number).
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
  }
  return base::ParseInt64(s);
}

}  // namespace dormel::ingest
