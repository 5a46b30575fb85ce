#include "ingest/internal/rows.h"

#include <fmt/format.h>

#include <array>
#include <optional>

#include "base/ascii.h"
#include "base/format.h"
#include "ingest/internal/cells.h"
#include "ingest/internal/sha256.h"
#include "ingest/internal/text.h"

namespace dormel::ingest {

const std::map<std::string, std::string, std::less<>> headerAliases = {
    {"date", "date"},      {"day", "date"},       {"gregorian", "date"}, {"تاريخ", "date"},      {"fajr", "fajr"},
    {"fajer", "fajr"},     {"الفجر", "fajr"},     {"فجر", "fajr"},       {"sunrise", "sunrise"}, {"shurooq", "sunrise"},
    {"shuruq", "sunrise"}, {"الشروق", "sunrise"}, {"شروق", "sunrise"},   {"dhuhr", "dhuhr"},     {"zuhr", "dhuhr"},
    {"zohar", "dhuhr"},    {"dhuhur", "dhuhr"},   {"duhr", "dhuhr"},     {"الظهر", "dhuhr"},     {"ظهر", "dhuhr"},
    {"asr", "asr"},        {"aser", "asr"},       {"العصر", "asr"},      {"عصر", "asr"},         {"maghrib", "maghrib"},
    {"magrib", "maghrib"}, {"المغرب", "maghrib"}, {"مغرب", "maghrib"},   {"isha", "isha"},       {"ishaa", "isha"},
    {"esha", "isha"},      {"العشاء", "isha"},    {"عشاء", "isha"},
};

namespace {

// The canonical columns in the order of a day's fields.
enum Column { kDate, kFajr, kSunrise, kDhuhr, kAsr, kMaghrib, kIsha, kColumns };
constexpr std::array<std::string_view, kColumns> kColumnNames = {"date", "fajr",    "sunrise", "dhuhr",
                                                                 "asr",  "maghrib", "isha"};

using ColumnIndex = std::array<std::optional<size_t>, kColumns>;

ColumnIndex MapHeader(Records::Record header) {
  ColumnIndex index;
  for (size_t i = 0; i < header.size(); ++i) {
    auto alias = headerAliases.find(base::LowerASCII(TrimSpace(header[i])));
    if (alias == headerAliases.end()) continue;
    for (int c = 0; c < kColumns; ++c) {
      if (kColumnNames[c] == alias->second) index[c] = i;
    }
  }
  return index;
}

bool IsBlank(Records::Record record) {
  std::string joined;
  for (size_t i = 0; i < record.size(); ++i) joined += record[i];
  return TrimSpace(joined).empty();
}

// Adds 720 minutes to a prayer time written on a 12-hour clock without AM/PM, judged against the
// prayer before it.
void RepairTwelveHour(timings::DayTimes& t) {
  int64_t* order[] = {&t.Fajr, &t.Dhuhr, &t.Asr, &t.Maghrib, &t.Isha};
  for (size_t i = 1; i < std::size(order); ++i) {
    if (*order[i] < *order[i - 1] && *order[i] < 720) *order[i] += 720;
  }
}

}  // namespace

base::Result<timings::MonthTable> parseRows(const Records& records, std::string_view fileName,
                                            std::string_view regionId, std::string_view content) {
  if (records.size() < 2) return base::Fail("no data rows found");
  ColumnIndex col = MapHeader(records[0]);
  for (Column c : {kDate, kFajr, kDhuhr, kAsr, kMaghrib, kIsha}) {
    if (!col[c]) {
      return base::Fail(
          fmt::format("missing column {} — expected headers: date, fajr, sunrise, dhuhr, asr, maghrib, isha",
                      base::Quote(kColumnNames[c])));
    }
  }

  timings::MonthTable table;
  timings::DayMap days;
  for (size_t r = 1; r < records.size(); ++r) {
    Records::Record record = records[r];
    const size_t row = r + 1;
    if (IsBlank(record)) continue;
    auto cell = [&](Column c) -> std::string_view {
      if (!col[c] || *col[c] >= record.size()) return {};
      return TrimSpace(record[*col[c]]);
    };

    auto date = parseDate(cell(kDate));
    if (!date) return base::Fail(fmt::format("row {}: {}", row, date.error().message));
    if (days.empty()) {
      table.Year = date->Year;
      table.Month = date->Month;
    } else if (date->Year != table.Year || date->Month != table.Month) {
      return base::Fail(
          fmt::format("row {}: date {:04d}-{:02d}-{:02d} is outside {:04d}-{:02d} — one file must cover "
                      "exactly one month",
                      row, date->Year, date->Month, date->Day, table.Year, table.Month));
    }

    timings::DayTimes t{.Sunrise = -1};
    int64_t* fields[kColumns] = {nullptr, &t.Fajr, &t.Sunrise, &t.Dhuhr, &t.Asr, &t.Maghrib, &t.Isha};
    for (int c = kFajr; c < kColumns; ++c) {
      std::string_view text = cell(static_cast<Column>(c));
      if (c == kSunrise && text.empty()) continue;
      auto minutes = parseTime(text);
      if (!minutes) {
        return base::Fail(fmt::format("row {} ({}): {}", row, kColumnNames[c], minutes.error().message));
      }
      *fields[c] = *minutes;
    }
    RepairTwelveHour(t);
    if (!(t.Fajr < t.Dhuhr && t.Dhuhr < t.Asr && t.Asr < t.Maghrib && t.Maghrib < t.Isha)) {
      return base::Fail(
          fmt::format("row {}: times are not in increasing order (fajr<dhuhr<asr<maghrib<isha) — a column "
                      "may be shifted",
                      row));
    }
    if (!days.emplace(date->Day, t).second) {
      return base::Fail(fmt::format("row {}: duplicate entry for day {}", row, date->Day));
    }
  }
  if (days.empty()) return base::Fail("no valid data rows found");

  std::string digest = DORMEL_TRY(Sha256Hex(content));
  table.Region = regionId;
  table.Source = timings::kOfficialUpload;
  table.SourceNote = fileName;
  table.Checksum = digest.substr(0, 16);
  table.Days = std::move(days);
  return table;
}

}  // namespace dormel::ingest
