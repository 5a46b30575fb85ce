#include <fmt/format.h>

#include "base/ascii.h"
#include "ingest/ingest.h"
#include "ingest/internal/csv.h"
#include "ingest/internal/rows.h"
#include "ingest/internal/xlsx.h"

namespace dormel::ingest {

namespace {

// Rows below the first that may hold the headers under a title.
constexpr size_t kTitleRowsLooked = 4;

// Content that no spreadsheet writes as CSV text: a PDF, a ZIP (a workbook or document under the
// wrong name), NUL bytes of a binary file, or no comma anywhere.
bool NotCsvText(std::string_view content) {
  if (content.starts_with("%PDF") || content.starts_with("PK\x03\x04")) return true;
  if (content.find('\0') != std::string_view::npos) return true;
  return content.find(',') == std::string_view::npos;
}

std::optional<Hint> HeaderHint(const Records& records) {
  if (records.Size() < 2) return std::nullopt;
  std::optional<std::string_view> missing = MissingRequiredColumn(records[0]);
  if (!missing) return std::nullopt;
  for (size_t r = 1; r < records.Size() && r <= kTitleRowsLooked; ++r) {
    if (!MissingRequiredColumn(records[r])) return Hint{std::string(kTitleRowHint), {std::to_string(r + 1)}};
  }
  return Hint{std::string(kMissingColumnHint), {std::string(*missing)}};
}

}  // namespace

std::optional<Hint> RefusalHint(std::string_view fileName, std::string_view content) {
  std::string lowered = base::LowerASCII(fileName);
  if (lowered.ends_with(".csv")) {
    if (NotCsvText(content)) return Hint{std::string(kNotATableHint), {}};
    return HeaderHint(ReadCsv(content));
  }
  if (lowered.ends_with(".xlsx")) {
    auto records = ReadXlsx(content);
    if (!records) return Hint{std::string(kNotATableHint), {}};
    return HeaderHint(*records);
  }
  return std::nullopt;
}

std::string SampleCsv(const timings::MonthTable& table) {
  auto clock = [](int64_t minutes) {
    return minutes < 0 ? std::string() : fmt::format("{:02d}:{:02d}", minutes / 60, minutes % 60);
  };
  std::string out = "date,fajr,sunrise,dhuhr,asr,maghrib,isha,Sample: calculated by Dormel — not official\r\n";
  if (!table.days) return out;
  for (const auto& [day, t] : *table.days) {
    out += fmt::format("{:04d}-{:02d}-{:02d},{},{},{},{},{},{},sample\r\n", table.year, table.month, day, clock(t.fajr),
                       clock(t.sunrise), clock(t.dhuhr), clock(t.asr), clock(t.maghrib), clock(t.isha));
  }
  return out;
}

}  // namespace dormel::ingest
