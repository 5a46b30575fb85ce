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

// The six times of a day in the day's order: the five prayers and sunrise. A time's name is its
// member in a day's JSON, its column in a table and, for a prayer, its name in settings and windows.
enum class DayTime { Fajr, Sunrise, Dhuhr, Asr, Maghrib, Isha };
inline constexpr std::array<DayTime, 6> kDayTimes = {DayTime::Fajr, DayTime::Sunrise, DayTime::Dhuhr,
                                                     DayTime::Asr,  DayTime::Maghrib, DayTime::Isha};
inline constexpr std::array<DayTime, 5> kPrayers = {DayTime::Fajr, DayTime::Dhuhr, DayTime::Asr, DayTime::Maghrib,
                                                    DayTime::Isha};

// The time's place in kDayTimes, for tables indexed by the time.
constexpr size_t Index(DayTime t) { return static_cast<size_t>(t); }
constexpr std::string_view Name(DayTime t) {
  constexpr std::array<std::string_view, 6> kNames = {"fajr", "sunrise", "dhuhr", "asr", "maghrib", "isha"};
  return kNames[Index(t)];
}
// The prayer of a lower-case name; nothing for sunrise or any other name.
std::optional<DayTime> PrayerNamed(std::string_view name);

// A window's name: a prayer's Name, or "test" for the test cycle.
using Prayer = std::string;

// Where a month table came from.
using Source = std::string;
inline const Source kOfficialUpload = "official-upload";
inline const Source kCalculated = "calculated";

// One day's times in minutes after local midnight; -1 marks a time that is not available.
struct DayTimes {
  int64_t fajr = 0;
  int64_t sunrise = 0;
  int64_t dhuhr = 0;
  int64_t asr = 0;
  int64_t maghrib = 0;
  int64_t isha = 0;

  int64_t& operator[](DayTime t);
  int64_t operator[](DayTime t) const;
  bool operator==(const DayTimes&) const = default;
};

// Each time's member, in the order of kDayTimes.
inline constexpr std::array<int64_t DayTimes::*, 6> kDayTimeMembers = {
    &DayTimes::fajr, &DayTimes::sunrise, &DayTimes::dhuhr, &DayTimes::asr, &DayTimes::maghrib, &DayTimes::isha};

inline constexpr DayTimes kInvalidDay{-1, -1, -1, -1, -1, -1};

using DayMap = std::map<int64_t, DayTimes>;

struct MonthTable {
  std::string region;
  int64_t year = 0;
  int64_t month = 0;
  int64_t version = 0;
  std::string source;  // a Source value
  std::string sourceNote;
  std::string checksum;
  base::Time uploadedAt;
  std::optional<DayMap> days;

  // "<region>-<yyyy>-<mm>": tables with equal keys are versions of one another.
  std::string Key() const;
  // The day's times, if the table holds that day.
  const DayTimes* Day(int64_t day) const;
};

struct Region {
  std::string id;
  std::string name;
  std::string country;
  double lat = 0;
  double lng = 0;
  double tzOffset = 0;
  double fajrAngle = 0;
  double ishaAngle = 0;
  int64_t ishaMinutes = 0;
  // The zoneinfo id of a region whose clock keeps daylight saving or changed its offset; empty
  // where TZOffset holds all year. Not part of the JSON form.
  std::string zone;
  // The catalogued region whose authority's practice this region follows; empty: its own id.
  // Not part of the JSON form.
  std::string authorityOf = {};
  // Metres above sea level where known; nothing for the catalogued cities. Not part of the JSON form.
  std::optional<double> elevation = {};
};

extern const std::array<Region, 12> kRegions;

// The catalogue entry with exactly this id, or nothing.
std::optional<Region> RegionByID(std::string_view id);

// The members of a month table before its days, which the month list writes too.
inline constexpr std::tuple kMonthHeadFields{
    base::JsonField{"region", &MonthTable::region},     base::JsonField{"year", &MonthTable::year},
    base::JsonField{"month", &MonthTable::month},       base::JsonField{"version", &MonthTable::version},
    base::JsonField{"source", &MonthTable::source},     base::JsonField{"sourceNote", &MonthTable::sourceNote},
    base::JsonField{"checksum", &MonthTable::checksum}, base::JsonField{"uploadedAt", &MonthTable::uploadedAt},
};

void WriteJson(base::JsonWriter& w, const DayTimes& d);
void WriteJson(base::JsonWriter& w, const MonthTable& t);
void WriteJson(base::JsonWriter& w, const Region& r);
void ReadJson(const base::Json& j, DayTimes& d, base::JsonReader& r);
void ReadJson(const base::Json& j, MonthTable& t, base::JsonReader& r);

}  // namespace dormel::timings
