#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time.h"

namespace dormel::base {

using Json = nlohmann::ordered_json;

// Binds parsed JSON onto records by fixed rules: member names match fields regardless of
// letter case (an exact match preferred), unknown members are ignored, members left out keep
// the field's previous value, an object read into a map adds to it while null removes it, and a
// value of the wrong type leaves its field alone and is reported while the rest is still read.
class JsonReader {
 public:
  // Remembers the first error; reading goes on.
  void Fail(std::string message);
  void TypeError(std::string_view got, std::string_view want);
  const std::optional<Error>& Err() const { return err_; }

  // The member path of the value being read, for messages ("durations.fajr").
  void Push(std::string_view name) { path_.emplace_back(name); }
  void Pop() { path_.pop_back(); }

 private:
  std::optional<Error> err_;
  std::vector<std::string> path_;
};

// A whole decimal integer in the signed 64-bit range, optional minus sign.
std::optional<int64_t> ParseInt64(std::string_view text);

struct Field {
  std::string_view name;
  std::function<void(const Json&, JsonReader&)> read;
};

// Reads an object member by member into the fields; null is a no-op, other non-objects an error.
void ReadObject(const Json& j, std::initializer_list<Field> fields, JsonReader& r);

// The JSON type name of a value as messages show it ("string", "number", "object", ...).
std::string_view KindName(const Json& j);

void ReadJson(const Json& j, int64_t& out, JsonReader& r);
void ReadJson(const Json& j, bool& out, JsonReader& r);
void ReadJson(const Json& j, double& out, JsonReader& r);
void ReadJson(const Json& j, float& out, JsonReader& r);
void ReadJson(const Json& j, std::string& out, JsonReader& r);
void ReadJson(const Json& j, Time& out, JsonReader& r);

// Binds one member: `FieldOf("rev", rec.Rev)`.
template <class T>
Field FieldOf(std::string_view name, T& target) {
  return Field{name, [&target](const Json& j, JsonReader& r) { ReadJson(j, target, r); }};
}

// A map: null removes it; an object adds its entries to the existing ones.
template <class V>
void ReadJson(const Json& j, std::optional<std::map<std::string, V>>& out, JsonReader& r) {
  if (j.is_null()) {
    out.reset();
    return;
  }
  if (!j.is_object()) return r.TypeError(KindName(j), "map");
  if (!out) out.emplace();
  for (const auto& [k, v] : j.items()) {
    r.Push(k);
    auto [it, fresh] = out->try_emplace(k);
    ReadJson(v, it->second, r);
    r.Pop();
  }
}

// A map keyed by integers written as decimal text; a key that is not an integer is skipped.
template <class V>
void ReadJson(const Json& j, std::optional<std::map<int64_t, V>>& out, JsonReader& r) {
  if (j.is_null()) {
    out.reset();
    return;
  }
  if (!j.is_object()) return r.TypeError(KindName(j), "map");
  if (!out) out.emplace();
  for (const auto& [k, v] : j.items()) {
    auto key = ParseInt64(k);
    if (!key) {
      r.TypeError("number " + k, "int64");
      continue;
    }
    r.Push(k);
    auto [it, fresh] = out->try_emplace(*key);
    ReadJson(v, it->second, r);
    r.Pop();
  }
}

// A list: null leaves it absent; an array replaces the content.
template <class T>
void ReadJson(const Json& j, std::optional<std::vector<T>>& out, JsonReader& r) {
  if (j.is_null()) {
    out.reset();
    return;
  }
  if (!j.is_array()) return r.TypeError(KindName(j), "list");
  out.emplace();
  for (const auto& v : j) {
    out->emplace_back();
    ReadJson(v, out->back(), r);
  }
}

template <class T>
void ReadJson(const Json& j, std::vector<T>& out, JsonReader& r) {
  if (j.is_null()) {
    out.clear();
    return;
  }
  if (!j.is_array()) return r.TypeError(KindName(j), "list");
  out.clear();
  for (const auto& v : j) {
    out.emplace_back();
    ReadJson(v, out.back(), r);
  }
}

// A data file: the text must hold exactly one JSON value.
Result<Json> ParseJsonDocument(std::string_view text);
// A request body: the first JSON value; whatever follows it is ignored.
Result<Json> ParseJsonValue(std::string_view text);

// A data file that holds one JSON array, read element by element: each element is handed to
// `each` as soon as it is complete and let go afterwards, so only one is held at a time. Null
// holds no elements. On invalid JSON, or a value that is not an array, the error is returned
// after the elements before the fault have been handed over.
Result<void> ForEachJsonElement(std::string_view text, const std::function<void(const Json&)>& each);

// Parses and binds onto `target`. Invalid JSON changes nothing; a type error is returned after
// the rest has been read.
template <class T>
Result<void> ReadJsonText(std::string_view text, T& target, bool whole_document = true) {
  auto parsed = whole_document ? ParseJsonDocument(text) : ParseJsonValue(text);
  if (!parsed) return std::unexpected(parsed.error());
  JsonReader r;
  ReadJson(*parsed, target, r);
  if (r.Err()) return std::unexpected(*r.Err());
  return {};
}

}  // namespace dormel::base
