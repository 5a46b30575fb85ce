/*
 * Turns the records of an uploaded table into one month of prayer times. ParseRows maps the header
 * to columns, then takes each record that is not blank through date, times, twelve-hour repair and
 * order check before it stores the day. The first stored day fixes the month that later rows must
 * match. The first problem ends the work with a coded error, so callers get a full table or none.
 */
#include "ingest/internal/rows.h"

#include <fmt/format.h>

#include <array>
#include <optional>

#include "base/ascii.h"
#include "base/format.h"
#include "ingest/ingest.h"
#include "ingest/internal/cells.h"
#include "ingest/internal/sha256.h"
#include "ingest/internal/text.h"

namespace dormel::ingest {

// Keys must be trimmed and in lower case, because MapHeader looks headers up in that form. A value
// must be "date" or the timings::Name of a day time, or the column is ignored.
const std::map<std::string, std::string, std::less<>> kHeaderAliases = {
    {"date", "date"},      {"day", "date"},       {"gregorian", "date"}, {"تاريخ", "date"},      {"fajr", "fajr"},
    {"fajer", "fajr"},     {"الفجر", "fajr"},     {"فجر", "fajr"},       {"sunrise", "sunrise"}, {"shurooq", "sunrise"},
    {"shuruq", "sunrise"}, {"الشروق", "sunrise"}, {"شروق", "sunrise"},   {"dhuhr", "dhuhr"},     {"zuhr", "dhuhr"},
    {"zohar", "dhuhr"},    {"dhuhur", "dhuhr"},   {"duhr", "dhuhr"},     {"الظهر", "dhuhr"},     {"ظهر", "dhuhr"},
    {"asr", "asr"},        {"aser", "asr"},       {"العصر", "asr"},      {"عصر", "asr"},         {"maghrib", "maghrib"},
    {"magrib", "maghrib"}, {"المغرب", "maghrib"}, {"مغرب", "maghrib"},   {"isha", "isha"},       {"ishaa", "isha"},
    {"esha", "isha"},      {"العشاء", "isha"},    {"عشاء", "isha"},
};

namespace {

using timings::DayTime;

// Where the date and each of the day's times are among a file's columns.
struct Columns {
  // Empty when no header named the column.
  std::optional<size_t> date;
  std::array<std::optional<size_t>, timings::kDayTimes.size()> times;
};

// Unknown headers are passed over. When two headers mean the same column the later one wins: with
// "Date, Gregorian" the date is read from index 1.
Columns MapHeader(Records::Record header) {
  Columns cols;
  for (size_t i = 0; i < header.Size(); ++i) {
    auto alias = kHeaderAliases.find(base::LowerASCII(TrimSpace(header[i])));
    if (alias == kHeaderAliases.end()) continue;
    if (alias->second == "date") cols.date = i;
    for (DayTime t : timings::kDayTimes) {
      if (timings::Name(t) == alias->second) cols.times[timings::Index(t)] = i;
    }
  }
  return cols;
}

// A record without cells is blank too, which covers the empty records that ReadSheet adds for
// missing rows.
bool IsBlank(Records::Record record) {
  std::string joined;
  for (size_t i = 0; i < record.Size(); ++i) joined += record[i];
  return TrimSpace(joined).empty();
}

// Adds 720 minutes to a prayer time written on a 12-hour clock without AM/PM, judged against the
// prayer before it.
void RepairTwelveHour(timings::DayTimes& t) {
  // Goes in prayer order so that each time is judged against one already repaired. For 5:10,
  // 12:20, 3:45, 6:10, 7:30 the minutes 310, 740, 225, 370, 450 become 310, 740, 945, 1090, 1170.
  // A time of 720 or more is left alone, and InIncreasingOrder then decides on it.
  for (size_t i = 1; i < timings::kPrayers.size(); ++i) {
    int64_t& time = t[timings::kPrayers[i]];
    if (time < t[timings::kPrayers[i - 1]] && time < 720) time += 720;
  }
}

// Equal neighbours fail as well.
bool InIncreasingOrder(const timings::DayTimes& t) {
  for (size_t i = 1; i < timings::kPrayers.size(); ++i) {
    if (t[timings::kPrayers[i]] <= t[timings::kPrayers[i - 1]]) return false;
  }
  return true;
}

// A sample table that Dormel wrote from its calculation carries kSampleMark among its headers.
bool IsSample(Records::Record header) {
  for (size_t i = 0; i < header.Size(); ++i) {
    // The header is lowered but the mark is not, so kSampleMark itself has to be in lower case.
    if (base::LowerASCII(TrimSpace(header[i])) == kSampleMark) return true;
  }
  return false;
}

// The first required column, in the order the headers are listed, that the file lacks.
std::optional<std::string_view> FirstMissing(const Columns& cols) {
  if (!cols.date) return "date";
  for (DayTime p : timings::kPrayers) {
    if (!cols.times[timings::Index(p)]) return timings::Name(p);
  }
  return std::nullopt;
}

std::string MissingColumn(std::string_view name) {
  return fmt::format("missing column {} — expected headers: date, fajr, sunrise, dhuhr, asr, maghrib, isha",
                     base::Quote(name));
}

}  // namespace

// Uses the same mapping as ParseRows, so both agree on whether a header is complete.
std::optional<std::string_view> MissingRequiredColumn(Records::Record header) {
  return FirstMissing(MapHeader(header));
}

base::Result<timings::MonthTable> ParseRows(const Records& records, std::string_view fileName,
                                            std::string_view regionId, std::string_view content) {
  // The header takes one record, so at least two are needed.
  if (records.Size() < 2) return base::Fail(base::Coded("noDataRows", "no data rows found"));
  // Comes before the column check, so that a sample table is reported as a sample even if it also
  // lacks columns.
  if (IsSample(records[0])) {
    return base::Fail(
        base::Coded("sampleTable",
                    "this is a sample table of calculated times, not an official one — upload the table published by "
                    "your local religious-affairs authority"));
  }
  Columns cols = MapHeader(records[0]);
  if (auto missing = FirstMissing(cols)) {
    return base::Fail(base::CodedText{"missingColumn", {std::string(*missing)}, MissingColumn(*missing)});
  }

  timings::MonthTable table;
  timings::DayMap days;
  for (size_t r = 1; r < records.Size(); ++r) {
    Records::Record record = records[r];
    // Messages count from 1 with the header as row 1, so record 1 is row 2. Blank records are
    // skipped but still counted, which keeps the numbers in step with the file.
    const size_t row = r + 1;
    if (IsBlank(record)) continue;
    auto cell = [&](std::optional<size_t> c) -> std::string_view {
      // A record may be shorter than the header, since ReadSheet drops the empty cells at the end
      // of a row. Such a cell reads as empty instead of reaching past the record.
      if (!c || *c >= record.Size()) return {};
      return TrimSpace(record[*c]);
    };

    auto date = ParseDate(cell(cols.date));
    if (!date) {
      return base::Fail(base::CodedText{"badDate",
                                        {fmt::format("{}", row), std::string(cell(cols.date))},
                                        fmt::format("row {}: {}", row, date.error().message)});
    }
    // No day is stored yet, so this date sets the month for the whole file.
    if (days.empty()) {
      table.year = date->year;
      table.month = date->month;
    } else if (date->year != table.year || date->month != table.month) {
      return base::Fail(base::CodedText{
          "otherMonth",
          {fmt::format("{}", row), fmt::format("{:04d}-{:02d}-{:02d}", date->year, date->month, date->day),
           fmt::format("{:04d}-{:02d}", table.year, table.month)},
          fmt::format("row {}: date {:04d}-{:02d}-{:02d} is outside {:04d}-{:02d} — one file must cover "
                      "exactly one month",
                      row, date->year, date->month, date->day, table.year, table.month)});
    }

    // Sunrise is the one optional time: -1 stays when its column is absent or its cell is empty.
    timings::DayTimes t{.sunrise = -1};
    for (DayTime time : timings::kDayTimes) {
      std::string_view text = cell(cols.times[timings::Index(time)]);
      if (time == DayTime::Sunrise && text.empty()) continue;
      auto minutes = ParseTime(text);
      if (!minutes) {
        return base::Fail(
            base::CodedText{"badTime",
                            {fmt::format("{}", row), std::string(timings::Name(time)), std::string(text)},
                            fmt::format("row {} ({}): {}", row, timings::Name(time), minutes.error().message)});
      }
      t[time] = *minutes;
    }
    // Must run before the order check, or a table on a twelve-hour clock would fail it as soon as
    // the afternoon begins.
    RepairTwelveHour(t);
    if (!InIncreasingOrder(t)) {
      return base::Fail(
          base::Coded("notInOrder",
                      "row {}: times are not in increasing order (fajr<dhuhr<asr<maghrib<isha) — a column "
                      "may be shifted",
                      row));
    }
    // emplace keeps the entry that is already there and returns false, so a repeated day is an
    // error and does not overwrite the first.
    if (!days.emplace(date->day, t).second) {
      return base::Fail(base::Coded("duplicateDay", "row {}: duplicate entry for day {}", row, date->day));
    }
  }
  // Reached with no days when the records after the header were all blank.
  if (days.empty()) return base::Fail(base::Coded("noValidRows", "no valid data rows found"));

  // The digest covers the uploaded bytes, not the parsed times, so two files with equal times but
  // different bytes get different digests.
  std::string digest = DORMEL_TRY(Sha256Hex(content));
  table.region = regionId;
  table.source = timings::kOfficialUpload;
  table.sourceNote = fileName;
  // 16 hexadecimal digits are the first 8 bytes of the digest.
  table.checksum = digest.substr(0, 16);
  table.days = std::move(days);
  return table;
}

}  // namespace dormel::ingest
