// Every stored record read from arbitrary bytes, as the store reads its files; whatever is read
// must write back as JSON that reads again, and from there on stay the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json_read.h"
#include "base/json_write.h"
#include "store/records.h"
#include "timings/model.h"

namespace {

template <class T>
void RoundTrip(std::string_view text, bool whole) {
  using dormel::base::JsonWriter;
  T record{};
  (void)(whole ? dormel::base::ReadJsonDocument(text, record) : dormel::base::ReadJsonValue(text, record));
  std::string first = dormel::base::ToJson(record, JsonWriter::Style::Indented);
  T again{};
  if (!dormel::base::ReadJsonDocument(first, again)) __builtin_trap();
  std::string second = dormel::base::ToJson(again, JsonWriter::Style::Indented);
  T third{};
  if (!dormel::base::ReadJsonDocument(second, third)) __builtin_trap();
  if (dormel::base::ToJson(third, JsonWriter::Style::Indented) != second) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  bool whole = data[0] & 1;
  switch (data[0] >> 1 & 3) {
    case 0: RoundTrip<dormel::store::Settings>(text, whole); break;
    case 1: RoundTrip<dormel::store::MuteState>(text, whole); break;
    case 2: RoundTrip<std::vector<dormel::timings::MonthTable>>(text, whole); break;
    default: RoundTrip<dormel::store::Event>(text, whole); break;
  }
  return 0;
}
