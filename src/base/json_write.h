#pragma once

// Writing JSON byte for byte as the API and the data files need it: JsonWriter and the WriteJson
// overloads.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/json_field.h"
#include "base/time.h"

namespace dormel::base {

// Writes JSON exactly: members in the order they are written, shortest round-trip floats,
// whole floats without a point, `<` `>` `&` U+2028 U+2029 as \u escapes, invalid UTF-8 as
// U+FFFD. Indented output uses two blanks per level and has no final line feed.
class JsonWriter {
 public:
  enum class Style { Compact, Indented };
  explicit JsonWriter(Style style = Style::Compact) : indented_(style == Style::Indented) {}

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  void Key(std::string_view name);

  void Null();
  void Bool(bool v);
  void Int(int64_t v);
  void Double(double v);
  void Float(float v);
  void String(std::string_view v);
  void Time(const base::Time& t);

  const std::string& Text() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  void BeforeValue();
  void Close(char bracket);
  void Newline();

  bool indented_;
  std::string out_;
  struct Level {
    bool empty = true;
  };
  std::vector<Level> levels_;
  bool afterKey_ = false;
};

std::string JsonString(std::string_view v);
std::string JsonFloat(double v, bool single);

// Writers for the common shapes; records provide `void WriteJson(JsonWriter&, const T&)`.
inline void WriteJson(JsonWriter& w, int64_t v) { w.Int(v); }
inline void WriteJson(JsonWriter& w, bool v) { w.Bool(v); }
inline void WriteJson(JsonWriter& w, double v) { w.Double(v); }
inline void WriteJson(JsonWriter& w, float v) { w.Float(v); }
inline void WriteJson(JsonWriter& w, const std::string& v) { w.String(v); }
inline void WriteJson(JsonWriter& w, std::string_view v) { w.String(v); }
// A string literal would otherwise turn into a bool; write a std::string_view.
void WriteJson(JsonWriter& w, const char* v) = delete;
inline void WriteJson(JsonWriter& w, const base::Time& v) { w.Time(v); }

template <class List>
void WriteJsonArray(JsonWriter& w, const List& list) {
  w.BeginArray();
  for (const auto& v : list) WriteJson(w, v);
  w.EndArray();
}

template <class T>
void WriteJson(JsonWriter& w, const std::vector<T>& list) {
  WriteJsonArray(w, list);
}

template <class T, size_t N>
void WriteJson(JsonWriter& w, const std::array<T, N>& list) {
  WriteJsonArray(w, list);
}

// A list that may never have been filled: absent is written as null.
template <class T>
void WriteJson(JsonWriter& w, const std::optional<T>& v) {
  if (v) {
    WriteJson(w, *v);
  } else {
    w.Null();
  }
}

// Map keys are written in ascending order as text.
template <class V>
void WriteJson(JsonWriter& w, const std::map<std::string, V>& map) {
  w.BeginObject();
  for (const auto& [k, v] : map) {
    w.Key(k);
    WriteJson(w, v);
  }
  w.EndObject();
}

// Integer keys are written as decimal text, in ascending order of that text (10 before 2).
template <class V>
void WriteJson(JsonWriter& w, const std::map<int64_t, V>& map) {
  std::map<std::string, const V*> byText;
  for (const auto& [k, v] : map) byText.emplace(std::to_string(k), &v);
  w.BeginObject();
  for (const auto& [k, v] : byText) {
    w.Key(k);
    WriteJson(w, *v);
  }
  w.EndObject();
}

// Writes a record as an object of the table's members, in the table's order (see json_field.h).
template <class T, class... Get>
void WriteFields(JsonWriter& w, const T& record, const std::tuple<JsonField<Get>...>& fields) {
  auto member = [&](const auto& f) {
    w.Key(f.name);
    WriteJson(w, std::invoke(f.get, record));
  };
  w.BeginObject();
  std::apply([&](const auto&... f) { (member(f), ...); }, fields);
  w.EndObject();
}

// The compact form followed by one line feed, as API answers are sent.
template <class T>
std::string ToJsonLine(const T& value) {
  JsonWriter w;
  WriteJson(w, value);
  return w.Take() + "\n";
}

template <class T>
std::string ToJson(const T& value, JsonWriter::Style style = JsonWriter::Style::Compact) {
  JsonWriter w(style);
  WriteJson(w, value);
  return w.Take();
}

}  // namespace dormel::base
