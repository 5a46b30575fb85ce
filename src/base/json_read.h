#pragma once

// Reading JSON onto records: data files, request bodies and the month archive, by JsonReader's
// rules.

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json_field.h"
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

// A value as messages show it: "text", "a list", "an object", or the value itself.
std::string Describe(const Json& j);

void ReadJson(const Json& j, int64_t& out, JsonReader& r);
void ReadJson(const Json& j, bool& out, JsonReader& r);
void ReadJson(const Json& j, double& out, JsonReader& r);
void ReadJson(const Json& j, float& out, JsonReader& r);
void ReadJson(const Json& j, std::string& out, JsonReader& r);
void ReadJson(const Json& j, Time& out, JsonReader& r);

// A map key as the text names it; a map keyed by integers takes decimal text and skips (and
// reports) any other key.
bool ReadMapKey(const std::string& text, std::string& key, JsonReader& r);
bool ReadMapKey(const std::string& text, int64_t& key, JsonReader& r);

// A map: null removes it; an object adds its entries to the existing ones.
template <class K, class V>
void ReadJson(const Json& j, std::optional<std::map<K, V>>& out, JsonReader& r) {
  if (j.is_null()) {
    out.reset();
    return;
  }
  if (!j.is_object()) return r.TypeError(Describe(j), "an object");
  if (!out) out.emplace();
  for (const auto& [k, v] : j.items()) {
    K key{};
    if (!ReadMapKey(k, key, r)) continue;
    r.Push(k);
    ReadJson(v, (*out)[key], r);
    r.Pop();
  }
}

// A list: null empties it; an array replaces the content.
template <class T>
void ReadJson(const Json& j, std::vector<T>& out, JsonReader& r) {
  if (j.is_null()) {
    out.clear();
    return;
  }
  if (!j.is_array()) return r.TypeError(Describe(j), "a list");
  out.clear();
  for (const auto& v : j) {
    out.emplace_back();
    ReadJson(v, out.back(), r);
  }
}

// A list that may be absent: null leaves it absent; an array replaces the content.
template <class T>
void ReadJson(const Json& j, std::optional<std::vector<T>>& out, JsonReader& r) {
  if (j.is_null()) {
    out.reset();
    return;
  }
  if (!j.is_array()) return r.TypeError(Describe(j), "a list");
  ReadJson(j, out.emplace(), r);
}

// Any other value that may be absent: null leaves it absent.
template <class T>
void ReadJson(const Json& j, std::optional<T>& out, JsonReader& r) {
  if (j.is_null()) {
    out.reset();
    return;
  }
  ReadJson(j, out.emplace(), r);
}

// The index of the table member that `key` names: the one spelt exactly so, else the first that
// matches regardless of letter case.
std::optional<size_t> FindField(std::span<const std::string_view> names, std::string_view key);

// Reads an object member by member into the record's fields (see json_field.h); null is a
// no-op, other non-objects an error.
template <class T, class... Get>
void ReadFields(const Json& j, T& record, const std::tuple<JsonField<Get>...>& fields, JsonReader& r) {
  static_assert((std::is_member_object_pointer_v<Get> && ...), "only data members can be read");
  if (j.is_null()) return;
  if (!j.is_object()) return r.TypeError(Describe(j), "an object");
  const auto names =
      std::apply([](const auto&... f) { return std::array<std::string_view, sizeof...(Get)>{f.name...}; }, fields);
  for (const auto& [key, value] : j.items()) {
    auto at = FindField(names, key);
    if (!at) continue;
    r.Push(names[*at]);
    [&]<size_t... I>(std::index_sequence<I...>) {
      ((I == *at ? ReadJson(value, record.*std::get<I>(fields).get, r) : void()), ...);
    }
    (std::index_sequence_for<Get...>{});
    r.Pop();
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

// Binds a value from ParseJsonDocument or ParseJsonValue onto `target`. A parse error changes
// nothing; a type error is returned after the rest has been read.
template <class T>
Result<void> BindJson(const Result<Json>& parsed, T& target) {
  if (!parsed) return std::unexpected(parsed.error());
  JsonReader r;
  ReadJson(*parsed, target, r);
  if (r.Err()) return std::unexpected(*r.Err());
  return {};
}

// Parses a data file (exactly one JSON value) and binds it onto `target`.
template <class T>
Result<void> ReadJsonDocument(std::string_view text, T& target) {
  return BindJson(ParseJsonDocument(text), target);
}

// The same for a request body: its first JSON value is bound, whatever follows is ignored.
template <class T>
Result<void> ReadJsonValue(std::string_view text, T& target) {
  return BindJson(ParseJsonValue(text), target);
}

}  // namespace dormel::base
