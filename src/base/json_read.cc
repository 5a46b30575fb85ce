#include "base/json_read.h"

#include "base/ascii.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>

namespace dormel::base {

void JsonReader::Fail(std::string message) {
  if (!err_) err_ = MakeError(std::move(message));
}

void JsonReader::TypeError(std::string_view got, std::string_view want) {
  std::string where;
  for (const auto& p : path_) where += (where.empty() ? "" : ".") + p;
  if (where.empty()) {
    Fail("json: cannot unmarshal " + std::string(got) + " into value of type " + std::string(want));
  } else {
    Fail("json: cannot unmarshal " + std::string(got) + " into field " + where + " of type " +
         std::string(want));
  }
}

std::string_view KindName(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    default: return "number";
  }
}

void ReadObject(const Json& j, std::initializer_list<Field> fields, JsonReader& r) {
  if (j.is_null()) return;
  if (!j.is_object()) return r.TypeError(KindName(j), "object");
  for (const auto& [key, value] : j.items()) {
    const Field* match = nullptr;
    for (const auto& f : fields) {
      if (f.name == key) {
        match = &f;
        break;
      }
    }
    if (!match) {
      for (const auto& f : fields) {
        if (EqualFoldASCII(f.name, key)) {
          match = &f;
          break;
        }
      }
    }
    if (!match) continue;
    r.Push(match->name);
    match->read(value, r);
    r.Pop();
  }
}

void ReadJson(const Json& j, int64_t& out, JsonReader& r) {
  if (j.is_null()) return;
  if (j.is_number_integer() && !j.is_number_unsigned()) {
    out = j.get<int64_t>();
  } else if (j.is_number_unsigned() &&
             j.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    out = static_cast<int64_t>(j.get<uint64_t>());
  } else if (j.is_number()) {
    r.TypeError("number " + j.dump(), "int64");
  } else {
    r.TypeError(KindName(j), "int64");
  }
}

void ReadJson(const Json& j, bool& out, JsonReader& r) {
  if (j.is_null()) return;
  if (!j.is_boolean()) return r.TypeError(KindName(j), "bool");
  out = j.get<bool>();
}

void ReadJson(const Json& j, double& out, JsonReader& r) {
  if (j.is_null()) return;
  if (!j.is_number()) return r.TypeError(KindName(j), "float64");
  out = j.get<double>();
}

void ReadJson(const Json& j, float& out, JsonReader& r) {
  if (j.is_null()) return;
  if (!j.is_number()) return r.TypeError(KindName(j), "float32");
  double v = j.get<double>();
  if (std::fabs(v) > std::numeric_limits<float>::max()) return r.TypeError("number " + j.dump(), "float32");
  out = static_cast<float>(v);
}

void ReadJson(const Json& j, std::string& out, JsonReader& r) {
  if (j.is_null()) return;
  if (!j.is_string()) return r.TypeError(KindName(j), "string");
  out = j.get<std::string>();
}

void ReadJson(const Json& j, Time& out, JsonReader& r) {
  if (j.is_null()) return;
  if (!j.is_string()) return r.TypeError(KindName(j), "time");
  auto t = ParseRFC3339(j.get_ref<const std::string&>());
  if (!t) return r.Fail("parsing time " + j.dump() + " as RFC 3339: not a valid timestamp");
  out = *t;
}

std::optional<int64_t> ParseInt64(std::string_view text) {
  int64_t v = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (begin != end && *begin == '+') return std::nullopt;
  auto [ptr, ec] = std::from_chars(begin, end, v);
  if (ec != std::errc{} || ptr != end || begin == end) return std::nullopt;
  return v;
}

Result<Json> ParseJsonDocument(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    return Fail(std::string("invalid JSON: ") + e.what());
  }
}

Result<Json> ParseJsonValue(std::string_view text) {
  try {
    std::istringstream in{std::string(text)};
    Json j;
    in >> j;
    return j;
  } catch (const Json::exception& e) {
    return Fail(std::string("invalid JSON: ") + e.what());
  }
}

}  // namespace dormel::base
