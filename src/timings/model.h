#pragma once

// The timings module's records: prayers, one day's times, a month table and the region catalogue.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "base/json_read.h"
#include "base/json_write.h"
#include "base/time.h"

namespace dormel::timings {

// A lower-case prayer name; "test" names the test cycle.
using Prayer = std::string;
inline const std::array<Prayer, 5> PrayerOrder = {"fajr", "dhuhr", "asr", "maghrib", "isha"};

// Where a month table came from.
using Source = std::string;
inline const Source kOfficialUpload = "official-upload";
inline const Source kCalculated = "calculated";

// One day's times in minutes after local midnight; -1 marks a time that is not available.
struct DayTimes {
  int64_t Fajr = 0;
  int64_t Sunrise = 0;
  int64_t Dhuhr = 0;
  int64_t Asr = 0;
  int64_t Maghrib = 0;
  int64_t Isha = 0;

  // The time of one of the five prayers; -1 for any other name.
  int64_t Get(std::string_view prayer) const;
  bool operator==(const DayTimes&) const = default;
};

inline constexpr DayTimes kInvalidDay{-1, -1, -1, -1, -1, -1};

using DayMap = std::map<int64_t, DayTimes>;

struct MonthTable {
  std::string Region;
  int64_t Year = 0;
  int64_t Month = 0;
  int64_t Version = 0;
  std::string Source;  // a Source value
  std::string SourceNote;
  std::string Checksum;
  base::Time UploadedAt;
  std::optional<DayMap> Days;

  // "<region>-<yyyy>-<mm>": tables with equal keys are versions of one another.
  std::string Key() const;
  // The day's times, if the table holds that day.
  const DayTimes* Day(int64_t day) const;
};

struct Region {
  std::string ID;
  std::string Name;
  std::string Country;
  double Lat = 0;
  double Lng = 0;
  double TZOffset = 0;
  double FajrAngle = 0;
  double IshaAngle = 0;
  int64_t IshaMinutes = 0;
  // The zoneinfo id of a region whose clock keeps daylight saving or changed its offset; empty
  // where TZOffset holds all year. Not part of the JSON form.
  std::string Zone;
};

extern const std::array<Region, 12> Regions;

// The catalogue entry with exactly this id, or nothing.
std::optional<Region> RegionByID(std::string_view id);

// The members of a month table before its days, which the month list writes too.
inline constexpr std::tuple kMonthHeadFields{
    base::JsonField{"region", &MonthTable::Region},     base::JsonField{"year", &MonthTable::Year},
    base::JsonField{"month", &MonthTable::Month},       base::JsonField{"version", &MonthTable::Version},
    base::JsonField{"source", &MonthTable::Source},     base::JsonField{"sourceNote", &MonthTable::SourceNote},
    base::JsonField{"checksum", &MonthTable::Checksum}, base::JsonField{"uploadedAt", &MonthTable::UploadedAt},
};

void WriteJson(base::JsonWriter& w, const DayTimes& d);
void WriteJson(base::JsonWriter& w, const MonthTable& t);
void WriteJson(base::JsonWriter& w, const Region& r);
void ReadJson(const base::Json& j, DayTimes& d, base::JsonReader& r);
void ReadJson(const base::Json& j, MonthTable& t, base::JsonReader& r);

}  // namespace dormel::timings
