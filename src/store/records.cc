#include "store/records.h"

#include <tuple>

namespace dormel::store {

Settings DefaultSettings() {
  Settings s;
  s.Rev = kSettingsRev;
  s.RegionID = "ae-dubai";
  s.LeadMinutes = 1;
  s.FadeSeconds = 5;
  s.Durations = DurationMap{{"fajr", 3}, {"dhuhr", 3}, {"asr", 3}, {"maghrib", 3}, {"isha", 3}};
  s.JumuahMinutes = 30;
  s.FallbackCalc = true;
  s.Theme = "night";
  s.Autostart = true;
  return s;
}

namespace {

using base::JsonField;

constexpr std::tuple kEventFields{
    JsonField{"at", &Event::At},
    JsonField{"kind", &Event::Kind},
    JsonField{"msg", &Event::Msg},
};

constexpr std::tuple kSettingsFields{
    JsonField{"rev", &Settings::Rev},
    JsonField{"regionId", &Settings::RegionID},
    JsonField{"leadMinutes", &Settings::LeadMinutes},
    JsonField{"fadeSeconds", &Settings::FadeSeconds},
    JsonField{"durations", &Settings::Durations},
    JsonField{"jumuahMinutes", &Settings::JumuahMinutes},
    JsonField{"fallbackCalc", &Settings::FallbackCalc},
    JsonField{"theme", &Settings::Theme},
    JsonField{"autostart", &Settings::Autostart},
};

constexpr std::tuple kWaitingRestoreFields{
    JsonField{"device", &WaitingRestore::Device},     JsonField{"deviceId", &WaitingRestore::DeviceID},
    JsonField{"volume", &WaitingRestore::Volume},     JsonField{"muted", &WaitingRestore::Muted},
    JsonField{"reason", &WaitingRestore::Reason},     JsonField{"done", &WaitingRestore::Done},
    JsonField{"channels", &WaitingRestore::Channels},
};

constexpr std::tuple kMuteStateFields{
    JsonField{"active", &MuteState::Active},
    JsonField{"prayer", &MuteState::Prayer},
    JsonField{"prevVolume", &MuteState::PrevVolume},
    JsonField{"prevMuted", &MuteState::PrevMuted},
    JsonField{"windowEnd", &MuteState::WindowEnd},
    JsonField{"device", &MuteState::Device},
    JsonField{"deviceId", &MuteState::DeviceID},
    JsonField{"waiting", &MuteState::Waiting},
    JsonField{"prevChannels", &MuteState::PrevChannels},
};

}  // namespace

void WriteJson(base::JsonWriter& w, const Event& e) { base::WriteFields(w, e, kEventFields); }
void WriteJson(base::JsonWriter& w, const Settings& s) { base::WriteFields(w, s, kSettingsFields); }
void WriteJson(base::JsonWriter& w, const WaitingRestore& m) { base::WriteFields(w, m, kWaitingRestoreFields); }
void WriteJson(base::JsonWriter& w, const MuteState& m) { base::WriteFields(w, m, kMuteStateFields); }
void ReadJson(const base::Json& j, Event& e, base::JsonReader& r) { base::ReadFields(j, e, kEventFields, r); }
void ReadJson(const base::Json& j, Settings& s, base::JsonReader& r) { base::ReadFields(j, s, kSettingsFields, r); }
void ReadJson(const base::Json& j, WaitingRestore& m, base::JsonReader& r) {
  base::ReadFields(j, m, kWaitingRestoreFields, r);
}
void ReadJson(const base::Json& j, MuteState& m, base::JsonReader& r) { base::ReadFields(j, m, kMuteStateFields, r); }

}  // namespace dormel::store
