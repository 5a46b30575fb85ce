#include "timings/model.h"

#include <fmt/format.h>

namespace dormel::timings {

int64_t DayTimes::Get(std::string_view prayer) const {
  if (prayer == "fajr") return Fajr;
  if (prayer == "dhuhr") return Dhuhr;
  if (prayer == "asr") return Asr;
  if (prayer == "maghrib") return Maghrib;
  if (prayer == "isha") return Isha;
  return -1;
}

std::string MonthTable::Key() const { return fmt::format("{}-{:04}-{:02}", Region, Year, Month); }

const DayTimes* MonthTable::Day(int64_t day) const {
  if (!Days) return nullptr;
  auto it = Days->find(day);
  return it == Days->end() ? nullptr : &it->second;
}

const std::array<Region, 12> Regions = {{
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
  for (const auto& r : Regions) {
    if (r.ID == id) return r;
  }
  return std::nullopt;
}

void WriteJson(base::JsonWriter& w, const DayTimes& d) {
  w.BeginObject();
  w.Key("fajr"), w.Int(d.Fajr);
  w.Key("sunrise"), w.Int(d.Sunrise);
  w.Key("dhuhr"), w.Int(d.Dhuhr);
  w.Key("asr"), w.Int(d.Asr);
  w.Key("maghrib"), w.Int(d.Maghrib);
  w.Key("isha"), w.Int(d.Isha);
  w.EndObject();
}

void WriteMonthFields(base::JsonWriter& w, const MonthTable& t) {
  w.Key("region"), w.String(t.Region);
  w.Key("year"), w.Int(t.Year);
  w.Key("month"), w.Int(t.Month);
  w.Key("version"), w.Int(t.Version);
  w.Key("source"), w.String(t.Source);
  w.Key("sourceNote"), w.String(t.SourceNote);
  w.Key("checksum"), w.String(t.Checksum);
  w.Key("uploadedAt"), w.Time(t.UploadedAt);
}

void WriteJson(base::JsonWriter& w, const MonthTable& t) {
  w.BeginObject();
  WriteMonthFields(w, t);
  w.Key("days"), base::WriteJson(w, t.Days);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const Region& r) {
  w.BeginObject();
  w.Key("id"), w.String(r.ID);
  w.Key("name"), w.String(r.Name);
  w.Key("country"), w.String(r.Country);
  w.Key("lat"), w.Double(r.Lat);
  w.Key("lng"), w.Double(r.Lng);
  w.Key("tzOffset"), w.Double(r.TZOffset);
  w.Key("fajrAngle"), w.Double(r.FajrAngle);
  w.Key("ishaAngle"), w.Double(r.IshaAngle);
  w.Key("ishaMinutes"), w.Int(r.IshaMinutes);
  w.EndObject();
}

void ReadJson(const base::Json& j, DayTimes& d, base::JsonReader& r) {
  using base::FieldOf;
  base::ReadObject(j,
                   {FieldOf("fajr", d.Fajr), FieldOf("sunrise", d.Sunrise), FieldOf("dhuhr", d.Dhuhr),
                    FieldOf("asr", d.Asr), FieldOf("maghrib", d.Maghrib), FieldOf("isha", d.Isha)},
                   r);
}

void ReadJson(const base::Json& j, MonthTable& t, base::JsonReader& r) {
  using base::FieldOf;
  base::ReadObject(j,
                   {FieldOf("region", t.Region), FieldOf("year", t.Year), FieldOf("month", t.Month),
                    FieldOf("version", t.Version), FieldOf("source", t.Source),
                    FieldOf("sourceNote", t.SourceNote), FieldOf("checksum", t.Checksum),
                    FieldOf("uploadedAt", t.UploadedAt), FieldOf("days", t.Days)},
                   r);
}

}  // namespace dormel::timings
