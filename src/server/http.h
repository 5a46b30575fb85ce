#pragma once

// Requests and responses as handlers see them, whatever transport carries them (listener.h).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace dormel::server {

// A request body, read in pieces. The transport behind it decides when the bytes arrive.
class Body {
 public:
  virtual ~Body() = default;
  // Up to `into.size()` bytes; 0 at the end of the body.
  virtual base::Result<size_t> Read(std::span<char> into) = 0;
};

// The whole body; stops with an error past `limit` bytes.
base::Result<std::string> ReadAll(Body& body, size_t limit);

// A body held in memory, for requests that arrive whole.
class StringBody : public Body {
 public:
  explicit StringBody(std::string text) : text_(std::move(text)) {}
  base::Result<size_t> Read(std::span<char> into) override;

 private:
  std::string text_;
  size_t pos_ = 0;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;  // as sent
  std::string path;    // the target up to '?', still percent-encoded
  std::string query;   // after '?'
  Headers headers;
  Body* body = nullptr;

  // The first header of that name (letter case ignored), or nothing.
  std::optional<std::string_view> Header(std::string_view name) const;
};

struct Response {
  unsigned status = 200;
  std::string contentType;
  std::string body;
  Headers headers;  // beyond Content-Type and Content-Length
};

using HandlerFunc = std::function<void(Request&, Response&)>;

// The first value of `key` in a query string (`+` and %XX decoded), or nothing.
std::optional<std::string> QueryValue(std::string_view query, std::string_view key);
// %XX sequences decoded; nothing when a sequence is malformed.
std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace);

// 404 with a short plain-text body.
void NotFound(Response& res);

}  // namespace dormel::server
