#pragma once

#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/json_read.h"
#include "base/json_write.h"
#include "server/guard.h"
#include "server/http.h"

namespace dormel::server {

// Reads the request body, up to the size that a JSON route lets through, as one JSON value into
// `out`.
template <class T>
base::Status ReadJsonBody(Request& req, T& out) {
  auto text = ReadAll(*req.body, kMaxJsonBodyBytes);
  if (!text) return std::unexpected(text.error());
  return base::ReadJsonText(*text, out, false);
}

// The body of every API failure: one member, `error`.
struct ErrorObject {
  std::string error;
};

inline void WriteJson(base::JsonWriter& w, const ErrorObject& e) {
  w.BeginObject();
  w.Key("error"), w.String(e.error);
  w.EndObject();
}

// A JSON answer: compact, one final line feed, no charset parameter.
template <class T>
void writeJSON(Response& res, unsigned status, const T& value) {
  res.status = status;
  res.contentType = "application/json";
  res.body = base::ToJsonLine(value);
}

template <class... Args>
void writeErr(Response& res, unsigned status, fmt::format_string<Args...> format, Args&&... args) {
  writeJSON(res, status, ErrorObject{fmt::format(format, std::forward<Args>(args)...)});
}

// 200 with {"ok":true}.
inline void writeOk(Response& res) {
  res.status = 200;
  res.contentType = "application/json";
  res.body = "{\"ok\":true}\n";
}

}  // namespace dormel::server
