#pragma once

// The field tables through which records are written as JSON and read back (json_write.h,
// json_read.h).

#include <string_view>
#include <tuple>

namespace dormel::base {

// One member of a record's JSON form: its name and where its value lives. `get` is a pointer to
// a data member, which is both written and read, or a function of the record, whose result is
// only written. A record lists its members once, in the order they are written, as a tuple:
//
//   constexpr std::tuple kEventFields{JsonField{"at", &Event::At}, JsonField{"kind", &Event::Kind}};
//
// and hands that table to WriteFields (json_write.h) and ReadFields (json_read.h). Absent and
// empty values follow the member's type: an empty optional is written as null, and reading null
// into an optional map or list leaves it absent.
template <class Get>
struct JsonField {
  std::string_view name;
  Get get;
};

template <class Get>
JsonField(std::string_view, Get) -> JsonField<Get>;

}  // namespace dormel::base
