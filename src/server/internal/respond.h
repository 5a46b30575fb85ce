#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/json_read.h"
#include "base/json_write.h"
#include "server/guard.h"
#include "server/http.h"

namespace dormel::server {

// Reads the request body, up to the size that a JSON route lets through, as one JSON value into
// `out`.
template <class T>
base::Result<void> ReadJsonBody(Request& req, T& out) {
  std::string text = DORMEL_TRY(ReadAll(*req.body, kMaxJsonBodyBytes));
  return base::ReadJsonValue(text, out);
}

// A list as the API sends it: null when it has no elements.
template <class T>
std::optional<std::vector<T>> NullIfEmpty(std::vector<T> items) {
  if (items.empty()) return std::nullopt;
  return items;
}

// The body of every API failure: one member, `error`.
struct ErrorObject {
  std::string error;
};

inline void WriteJson(base::JsonWriter& w, const ErrorObject& e) {
  base::WriteFields(w, e, std::tuple{base::JsonField{"error", &ErrorObject::error}});
}

// A JSON answer: compact, one final line feed, no charset parameter.
template <class T>
void WriteJson(Response& res, unsigned status, const T& value) {
  res.status = status;
  res.contentType = "application/json";
  res.body = base::ToJsonLine(value);
}

template <class... Args>
void WriteErr(Response& res, unsigned status, fmt::format_string<Args...> format, Args&&... args) {
  WriteJson(res, status, ErrorObject{fmt::format(format, std::forward<Args>(args)...)});
}

// 200 with {"ok":true}.
inline void WriteOk(Response& res) {
  res.status = 200;
  res.contentType = "application/json";
  res.body = "{\"ok\":true}\n";
}

}  // namespace dormel::server
