#include "base/json_read.h"

#include "base/ascii.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>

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
    Fail("json: cannot unmarshal " + std::string(got) + " into field " + where + " of type " + std::string(want));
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

std::optional<size_t> FindField(std::span<const std::string_view> names, std::string_view key) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == key) return i;
  }
  for (size_t i = 0; i < names.size(); ++i) {
    if (EqualFoldASCII(names[i], key)) return i;
  }
  return std::nullopt;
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

bool ReadMapKey(const std::string& text, std::string& key, JsonReader&) {
  key = text;
  return true;
}

bool ReadMapKey(const std::string& text, int64_t& key, JsonReader& r) {
  auto parsed = ParseInt64(text);
  if (!parsed) {
    r.TypeError("number " + text, "int64");
    return false;
  }
  key = *parsed;
  return true;
}

namespace {

// Builds the document the way nlohmann's own DOM parser does (a repeated member keeps its first
// place and takes the last value), but finds members through an index once an object grows
// past a few entries, so reading stays linear in the size of the text.
class Builder {
 public:
  using Each = std::function<void(const Json&)>;
  explicit Builder(Json& root, const Each* each = nullptr) : root_(root), each_(each) {}

  bool null() { return value(nullptr); }
  bool boolean(bool v) { return value(v); }
  bool number_integer(Json::number_integer_t v) { return value(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return value(v); }
  bool number_float(Json::number_float_t v, const std::string&) { return value(v); }
  bool string(std::string& v) { return value(std::move(v)); }
  bool binary(Json::binary_t& v) { return value(std::move(v)); }
  bool start_object(std::size_t) { return open(Json::value_t::object); }
  bool start_array(std::size_t) { return open(Json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& name) {
    Frame& f = stack_.back();
    auto& members = static_cast<Json::object_t::Container&>(*f.value->get_ptr<Json::object_t*>());
    if (auto found = f.find(members, name)) {
      member_ = &members[*found].second;
      return true;
    }
    members.emplace_back(std::move(name), nullptr);
    f.added(members, members.back().first);
    member_ = &members.back().second;
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& ex) {
    error_ = ex.what();
    return false;
  }

  const std::string& Error() const { return error_; }

 private:
  static constexpr size_t kIndexFrom = 16;

  struct Frame {
    Json* value;
    std::unique_ptr<std::unordered_map<std::string, size_t>> index;

    std::optional<size_t> find(const Json::object_t::Container& members, const std::string& name) const {
      if (index) {
        auto it = index->find(name);
        if (it == index->end()) return std::nullopt;
        return it->second;
      }
      for (size_t i = 0; i < members.size(); ++i) {
        if (members[i].first == name) return i;
      }
      return std::nullopt;
    }

    void added(const Json::object_t::Container& members, const std::string& name) {
      if (index) {
        index->emplace(name, members.size() - 1);
      } else if (members.size() >= kIndexFrom) {
        index = std::make_unique<std::unordered_map<std::string, size_t>>();
        for (size_t i = 0; i < members.size(); ++i) index->emplace(members[i].first, i);
      }
    }
  };

  // Places a new value in the open container (or as the root) and returns it.
  template <class V>
  Json* place(V&& v) {
    if (stack_.empty()) {
      root_ = Json(std::forward<V>(v));
      return &root_;
    }
    Json* top = stack_.back().value;
    if (top->is_array()) {
      top->get_ptr<Json::array_t*>()->emplace_back(std::forward<V>(v));
      return &top->get_ptr<Json::array_t*>()->back();
    }
    *member_ = Json(std::forward<V>(v));
    return member_;
  }

  template <class V>
  bool value(V&& v) {
    place(std::forward<V>(v));
    done();
    return true;
  }

  bool open(Json::value_t type) {
    stack_.push_back(Frame{place(type), nullptr});
    return true;
  }

  bool close() {
    stack_.pop_back();
    done();
    return true;
  }

  // Hands a finished element of the top-level array over, and lets it go.
  void done() {
    if (!each_ || stack_.size() != 1 || !root_.is_array()) return;
    auto& elements = *root_.get_ptr<Json::array_t*>();
    (*each_)(elements.back());
    elements.pop_back();
  }

  Json& root_;
  const Each* each_;
  std::vector<Frame> stack_;
  Json* member_ = nullptr;
  std::string error_;
};

// Runs the parser over `text` into `b`.
Result<void> RunParser(std::string_view text, Builder& b, bool strict) {
  try {
    if (!Json::sax_parse(text.begin(), text.end(), &b, Json::input_format_t::json, strict)) {
      return Fail("invalid JSON: " + b.Error());
    }
  } catch (const Json::exception& e) {
    return Fail(std::string("invalid JSON: ") + e.what());
  }
  return {};
}

Result<Json> Parse(std::string_view text, bool strict) {
  Json root;
  Builder b(root);
  DORMEL_TRY(RunParser(text, b, strict));
  return root;
}

}  // namespace

Result<Json> ParseJsonDocument(std::string_view text) { return Parse(text, true); }

Result<Json> ParseJsonValue(std::string_view text) { return Parse(text, false); }

Result<void> ForEachJsonElement(std::string_view text, const std::function<void(const Json&)>& each) {
  Json root;
  Builder b(root, &each);
  DORMEL_TRY(RunParser(text, b, true));
  if (!root.is_null() && !root.is_array()) {
    return Fail("json: cannot unmarshal " + std::string(KindName(root)) + " into value of type list");
  }
  return {};
}

}  // namespace dormel::base
