#include "timings/model.h"

#include <fmt/format.h>

#include <tuple>
#include <utility>

namespace dormel::timings {

std::optional<DayTime> PrayerNamed(std::string_view name) {
  for (DayTime p : kPrayers) {
    if (Name(p) == name) return p;
  }
  return std::nullopt;
}

int64_t& DayTimes::operator[](DayTime t) { return this->*kDayTimeMembers[Index(t)]; }
int64_t DayTimes::operator[](DayTime t) const { return this->*kDayTimeMembers[Index(t)]; }

std::string MonthTable::Key() const { return fmt::format("{}-{:04}-{:02}", region, year, month); }

const DayTimes* MonthTable::Day(int64_t day) const {
  if (!days) return nullptr;
  auto it = days->find(day);
  return it == days->end() ? nullptr : &it->second;
}

const std::array<Region, 12> kRegions = {{
    {"ae-dubai", "Dubai", "UAE", 25.2048, 55.2708, 4, 18.2, 18.2, 0, ""},
    {"ae-abudhabi", "Abu Dhabi", "UAE", 24.4539, 54.3773, 4, 18.2, 18.2, 0, ""},
    {"ae-sharjah", "Sharjah", "UAE", 25.3463, 55.4209, 4, 18.2, 18.2, 0, ""},
    {"sa-riyadh", "Riyadh", "Saudi Arabia", 24.7136, 46.6753, 3, 18.5, 0, 90, ""},
    {"sa-jeddah", "Jeddah", "Saudi Arabia", 21.4858, 39.1925, 3, 18.5, 0, 90, ""},
    {"qa-doha", "Doha", "Qatar", 25.2854, 51.531, 3, 18, 18, 0, ""},
    {"kw-kuwait", "Kuwait City", "Kuwait", 29.3759, 47.9774, 3, 18, 17.5, 0, ""},
    {"bh-manama", "Manama", "Bahrain", 26.2285, 50.586, 3, 18, 17.5, 0, ""},
    {"om-muscat", "Muscat", "Oman", 23.588, 58.3829, 4, 18, 18, 0, ""},
    {"eg-cairo", "Cairo", "Egypt", 30.0444, 31.2357, 2, 19.5, 17.5, 0, "Africa/Cairo"},
    {"jo-amman", "Amman", "Jordan", 31.9454, 35.9284, 3, 18, 18, 0, "Asia/Amman"},
    {"lb-beirut", "Beirut", "Lebanon", 33.8938, 35.5018, 3, 18, 18, 0, "Asia/Beirut"},
}};

std::optional<Region> RegionByID(std::string_view id) {
  for (const auto& r : kRegions) {
    if (r.id == id) return r;
  }
  return std::nullopt;
}

namespace {

using base::JsonField;

template <size_t... I>
constexpr auto DayTimesFields(std::index_sequence<I...>) {
  return std::tuple{JsonField{Name(kDayTimes[I]), kDayTimeMembers[I]}...};
}
constexpr auto kDayTimesFields = DayTimesFields(std::make_index_sequence<kDayTimes.size()>());

constexpr auto kMonthTableFields = std::tuple_cat(kMonthHeadFields, std::tuple{JsonField{"days", &MonthTable::days}});

// The catalogue's form leaves the zone out.
constexpr std::tuple kRegionFields{
    JsonField{"id", &Region::id},
    JsonField{"name", &Region::name},
    JsonField{"country", &Region::country},
    JsonField{"lat", &Region::lat},
    JsonField{"lng", &Region::lng},
    JsonField{"tzOffset", &Region::tzOffset},
    JsonField{"fajrAngle", &Region::fajrAngle},
    JsonField{"ishaAngle", &Region::ishaAngle},
    JsonField{"ishaMinutes", &Region::ishaMinutes},
};

}  // namespace

void WriteJson(base::JsonWriter& w, const DayTimes& d) { base::WriteFields(w, d, kDayTimesFields); }
void WriteJson(base::JsonWriter& w, const MonthTable& t) { base::WriteFields(w, t, kMonthTableFields); }
void WriteJson(base::JsonWriter& w, const Region& r) { base::WriteFields(w, r, kRegionFields); }
void ReadJson(const base::Json& j, DayTimes& d, base::JsonReader& r) { base::ReadFields(j, d, kDayTimesFields, r); }
void ReadJson(const base::Json& j, MonthTable& t, base::JsonReader& r) { base::ReadFields(j, t, kMonthTableFields, r); }

}  // namespace dormel::timings
