#include "store/records.h"

#include <string>
#include <tuple>

#include "timings/places.h"

namespace dormel::store {

Settings DefaultSettings() {
  Settings s;
  s.rev = kSettingsRev;
  s.regionId = "ae-dubai";
  s.leadMinutes = 1;
  s.fadeSeconds = 5;
  s.durations = DurationMap{};
  for (timings::DayTime p : timings::kPrayers) (*s.durations)[std::string(timings::Name(p))] = 3;
  s.jumuahMinutes = 30;
  s.fallbackCalc = true;
  s.theme = "night";
  s.autostart = true;
  s.adjustMinutes = DurationMap{};
  for (timings::DayTime p : timings::kPrayers) (*s.adjustMinutes)[std::string(timings::Name(p))] = 0;
  return s;
}

Settings FirstStartSettings(std::string_view zone) {
  Settings s = DefaultSettings();
  s.placeConfirmed = false;
  if (auto place = timings::PlaceForZone(zone)) {
    s.placeId = place->id;
    s.regionId = timings::NearestCatalogued(*place).id;
  }
  return s;
}

namespace {

using base::JsonField;

constexpr std::tuple kEventFields{
    JsonField{"at", &Event::at},     JsonField{"kind", &Event::kind},     JsonField{"msg", &Event::msg},
    JsonField{"code", &Event::code}, JsonField{"values", &Event::values},
};

constexpr std::tuple kSettingsFields{
    JsonField{"rev", &Settings::rev},
    JsonField{"regionId", &Settings::regionId},
    JsonField{"leadMinutes", &Settings::leadMinutes},
    JsonField{"fadeSeconds", &Settings::fadeSeconds},
    JsonField{"durations", &Settings::durations},
    JsonField{"jumuahMinutes", &Settings::jumuahMinutes},
    JsonField{"fallbackCalc", &Settings::fallbackCalc},
    JsonField{"theme", &Settings::theme},
    JsonField{"autostart", &Settings::autostart},
    JsonField{"headsUpMinutes", &Settings::headsUpMinutes},
    JsonField{"calls", &Settings::calls},
    JsonField{"placeId", &Settings::placeId},
    JsonField{"place", &Settings::place},
    JsonField{"placeConfirmed", &Settings::placeConfirmed},
    JsonField{"adjustMinutes", &Settings::adjustMinutes},
    JsonField{"hijriAdjustDays", &Settings::hijriAdjustDays},
};

constexpr std::tuple kEnteredPlaceFields{
    JsonField{"name", &EnteredPlace::name},
    JsonField{"lat", &EnteredPlace::lat},
    JsonField{"lon", &EnteredPlace::lon},
};

constexpr std::tuple kWaitingRestoreFields{
    JsonField{"device", &WaitingRestore::device},         JsonField{"deviceId", &WaitingRestore::deviceId},
    JsonField{"volume", &WaitingRestore::volume},         JsonField{"muted", &WaitingRestore::muted},
    JsonField{"reason", &WaitingRestore::reason},         JsonField{"done", &WaitingRestore::done},
    JsonField{"channels", &WaitingRestore::channels},     JsonField{"doneCode", &WaitingRestore::doneCode},
    JsonField{"doneValues", &WaitingRestore::doneValues},
};

constexpr std::tuple kMuteStateFields{
    JsonField{"active", &MuteState::active},
    JsonField{"prayer", &MuteState::prayer},
    JsonField{"prevVolume", &MuteState::prevVolume},
    JsonField{"prevMuted", &MuteState::prevMuted},
    JsonField{"windowEnd", &MuteState::windowEnd},
    JsonField{"device", &MuteState::device},
    JsonField{"deviceId", &MuteState::deviceId},
    JsonField{"waiting", &MuteState::waiting},
    JsonField{"prevChannels", &MuteState::prevChannels},
};

}  // namespace

void WriteJson(base::JsonWriter& w, const Event& e) { base::WriteFields(w, e, kEventFields); }
void WriteJson(base::JsonWriter& w, const EnteredPlace& p) { base::WriteFields(w, p, kEnteredPlaceFields); }
void WriteJson(base::JsonWriter& w, const Settings& s) { base::WriteFields(w, s, kSettingsFields); }
void WriteJson(base::JsonWriter& w, const WaitingRestore& m) { base::WriteFields(w, m, kWaitingRestoreFields); }
void WriteJson(base::JsonWriter& w, const MuteState& m) { base::WriteFields(w, m, kMuteStateFields); }
void ReadJson(const base::Json& j, Event& e, base::JsonReader& r) { base::ReadFields(j, e, kEventFields, r); }
void ReadJson(const base::Json& j, EnteredPlace& p, base::JsonReader& r) {
  base::ReadFields(j, p, kEnteredPlaceFields, r);
}
void ReadJson(const base::Json& j, Settings& s, base::JsonReader& r) { base::ReadFields(j, s, kSettingsFields, r); }
void ReadJson(const base::Json& j, WaitingRestore& m, base::JsonReader& r) {
  base::ReadFields(j, m, kWaitingRestoreFields, r);
}
void ReadJson(const base::Json& j, MuteState& m, base::JsonReader& r) { base::ReadFields(j, m, kMuteStateFields, r); }

}  // namespace dormel::store
