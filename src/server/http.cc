#include "server/http.h"

#include <algorithm>
#include <cstring>

#include "base/ascii.h"

namespace dormel::server {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

base::Result<std::string> ReadAll(Body& body, size_t limit) {
  std::string out;
  char buf[16384];
  for (;;) {
    size_t got = DORMEL_TRY(body.Read(buf));
    if (got == 0) return out;
    if (out.size() + got > limit) return base::Fail("request body too large");
    out.append(buf, got);
  }
}

base::Result<size_t> StringBody::Read(std::span<char> into) {
  size_t n = std::min(into.size(), text_.size() - pos_);
  std::memcpy(into.data(), text_.data() + pos_, n);
  pos_ += n;
  return n;
}

std::optional<std::string_view> Request::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (base::EqualFoldASCII(k, name)) return std::string_view(v);
  }
  return std::nullopt;
}

std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::optional<std::string> QueryValue(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    size_t eq = pair.find('=');
    auto name = PercentDecode(pair.substr(0, eq), true);
    if (!name || *name != key) continue;
    auto value = PercentDecode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true);
    if (value) return value;
  }
  return std::nullopt;
}

void NotFound(Response& res) {
  res.status = 404;
  res.contentType = "text/plain; charset=utf-8";
  res.body = "404 page not found\n";
  res.headers = {{"X-Content-Type-Options", "nosniff"}};
}

}  // namespace dormel::server
