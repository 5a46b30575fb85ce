#include "base/json_read.h"

#include "base/ascii.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>

namespace dormel::base {

namespace {
constexpr std::string_view kWholeNumber = "a whole number";
}  // namespace

void JsonReader::Fail(std::string message) {
  if (!err_) err_ = MakeError(std::move(message));
}

void JsonReader::TypeError(std::string_view got, std::string_view want) {
  std::string where;
  for (const auto& p : path_) where += (where.empty() ? "" : ".") + p;
  std::string wanted = "expected " + std::string(want) + ", got " + std::string(got);
  Fail(where.empty() ? wanted : "\"" + where + "\": " + wanted);
}

std::string Describe(const Json& j) {
  switch (j.type()) {
    case Json::value_t::string: return "text";
    case Json::value_t::array: return "a list";
    case Json::value_t::object: return "an object";
    default: return j.dump();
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
  } else {
    r.TypeError(Describe(j), kWholeNumber);
  }
}

void ReadJson(const Json& j, bool& out, JsonReader& r) {
  if (j.is_null()) return;
  if (!j.is_boolean()) return r.TypeError(Describe(j), "true or false");
  out = j.get<bool>();
}

void ReadJson(const Json& j, double& out, JsonReader& r) {
  if (j.is_null()) return;
  if (!j.is_number()) return r.TypeError(Describe(j), "a number");
  out = j.get<double>();
}

void ReadJson(const Json& j, float& out, JsonReader& r) {
  if (j.is_null()) return;
  if (!j.is_number()) return r.TypeError(Describe(j), "a number");
  double v = j.get<double>();
  if (std::fabs(v) > std::numeric_limits<float>::max()) return r.TypeError(j.dump(), "a number within range");
  out = static_cast<float>(v);
}

void ReadJson(const Json& j, std::string& out, JsonReader& r) {
  if (j.is_null()) return;
  if (!j.is_string()) return r.TypeError(Describe(j), "text");
  out = j.get<std::string>();
}

void ReadJson(const Json& j, Time& out, JsonReader& r) {
  if (j.is_null()) return;
  if (!j.is_string()) return r.TypeError(Describe(j), "a date and time as text");
  auto t = ParseRFC3339(j.get_ref<const std::string&>());
  if (!t) return r.Fail(j.dump() + " is not a date and time (RFC 3339)");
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
    r.TypeError("\"" + text + "\"", kWholeNumber);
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

  bool null() { return Value(nullptr); }
  bool boolean(bool v) { return Value(v); }
  bool number_integer(Json::number_integer_t v) { return Value(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return Value(v); }
  bool number_float(Json::number_float_t v, const std::string&) { return Value(v); }
  bool string(std::string& v) { return Value(std::move(v)); }
  bool binary(Json::binary_t& v) { return Value(std::move(v)); }
  bool start_object(std::size_t) { return Open(Json::value_t::object); }
  bool start_array(std::size_t) { return Open(Json::value_t::array); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }

  bool key(std::string& name) {
    Frame& f = stack_.back();
    auto& members = static_cast<Json::object_t::Container&>(*f.value->get_ptr<Json::object_t*>());
    if (auto found = f.Find(members, name)) {
      member_ = &members[*found].second;
      return true;
    }
    members.emplace_back(std::move(name), nullptr);
    f.Added(members, members.back().first);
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

    std::optional<size_t> Find(const Json::object_t::Container& members, const std::string& name) const {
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

    void Added(const Json::object_t::Container& members, const std::string& name) {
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
  Json* Place(V&& v) {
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
  bool Value(V&& v) {
    Place(std::forward<V>(v));
    Done();
    return true;
  }

  bool Open(Json::value_t type) {
    stack_.push_back(Frame{Place(type), nullptr});
    return true;
  }

  bool Close() {
    stack_.pop_back();
    Done();
    return true;
  }

  // Hands a finished element of the top-level array over, and lets it go.
  void Done() {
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
    return Fail("expected a list, got " + Describe(root));
  }
  return {};
}

}  // namespace dormel::base
