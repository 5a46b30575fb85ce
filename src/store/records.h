#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "base/json_read.h"
#include "base/json_write.h"
#include "base/time.h"
#include "timings/model.h"

namespace dormel::store {

// One entry of the event log.
struct Event {
  base::Time At;
  std::string Kind;
  std::string Msg;
};

using DurationMap = std::map<std::string, int64_t>;

// The user's settings. A value-initialised record is blank (0, false, empty); DefaultSettings
// gives the defaults.
struct Settings {
  int64_t Rev = 0;
  std::string RegionID;
  int64_t LeadMinutes = 0;
  int64_t FadeSeconds = 0;
  std::optional<DurationMap> Durations;
  int64_t JumuahMinutes = 0;
  bool FallbackCalc = false;
  std::string Theme;
  bool Autostart = false;
};

inline constexpr int64_t kSettingsRev = 2;

Settings DefaultSettings();

// The record of an active mute on disk; the zero record means no mute is in force.
struct MuteState {
  bool Active = false;
  timings::Prayer Prayer;
  float PrevVolume = 0;
  bool PrevMuted = false;
  base::Time WindowEnd;
  std::string Device;
};

void WriteJson(base::JsonWriter& w, const Event& e);
void WriteJson(base::JsonWriter& w, const Settings& s);
void WriteJson(base::JsonWriter& w, const MuteState& m);
void ReadJson(const base::Json& j, Event& e, base::JsonReader& r);
void ReadJson(const base::Json& j, Settings& s, base::JsonReader& r);
void ReadJson(const base::Json& j, MuteState& m, base::JsonReader& r);

}  // namespace dormel::store
