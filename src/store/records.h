#pragma once

// The records the store keeps in its files: the event log's entries, the settings and the mute
// record, each with the table of its JSON members.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json_read.h"
#include "base/json_write.h"
#include "base/time.h"
#include "timings/model.h"

namespace dormel::store {

// One entry of the event log: its English words, and their code and values for other languages
// (empty in entries written before the log carried them).
struct Event {
  base::Time at;
  std::string kind;
  std::string msg;
  std::string code = {};
  std::vector<std::string> values = {};
};

using DurationMap = std::map<std::string, int64_t>;

// The user's settings. A value-initialised record is blank (0, false, empty); DefaultSettings
// gives the defaults.
inline constexpr int64_t kDefaultHeadsUpMinutes = 1;
inline constexpr const char* kLeaveCalls = "leaveAlone";
inline constexpr const char* kMuteInCalls = "muteAnyway";

// A place the user entered by hand: a name and its coordinates.
struct EnteredPlace {
  std::string name;
  double lat = 0;
  double lon = 0;
};

// Limits of the user's own minutes and of the Hijri date's adjustment.
inline constexpr int64_t kAdjustMinutesLimit = 15;
inline constexpr int64_t kHijriAdjustLimit = 2;

struct Settings {
  int64_t rev = 0;
  std::string regionId;
  int64_t leadMinutes = 0;
  int64_t fadeSeconds = 0;
  std::optional<DurationMap> durations;
  int64_t jumuahMinutes = 0;
  bool fallbackCalc = false;
  std::string theme;
  bool autostart = false;
  // A notice this many minutes before each window begins; 0 for none. A file without it means 1.
  int64_t headsUpMinutes = kDefaultHeadsUpMinutes;
  // kLeaveCalls: a window that begins while the microphone records leaves the sound alone;
  // kMuteInCalls: it mutes all the same.
  std::string calls = kLeaveCalls;
  // The place in force: a catalogue id, or "" for the catalogued region of `regionId`. Saving a
  // place sets `regionId` to the catalogued city of its country nearest to it.
  std::string placeId = {};
  // A place entered by hand; when set, it is the place in force.
  std::optional<EnteredPlace> place = {};
  // False from a first start, which proposes the place of the system's zone, until the user
  // confirms it or picks another. A file without it means true.
  bool placeConfirmed = true;
  // Minutes added to each prayer's time, calculated or uploaded alike.
  std::optional<DurationMap> adjustMinutes = {};
  // Days added to the Hijri date the dashboard shows.
  int64_t hijriAdjustDays = 0;
};

inline constexpr int64_t kSettingsRev = 2;

Settings DefaultSettings();
// What a first start reads when there is no settings file: the defaults, with the place that the
// system's zone points to proposed but not confirmed.
Settings FirstStartSettings(std::string_view zone);

// A restore owed to an output that is not there: put back when the output returns.
struct WaitingRestore {
  std::string device;  // the output's name
  std::string deviceId;
  float volume = 0;
  bool muted = false;
  std::string reason;  // what ended the mute, for the warnings while it fails
  std::string done;    // the restore's event, written once the output has its sound back
  std::vector<float> channels = {};
  std::string doneCode = {};  // the event's code and values
  std::vector<std::string> doneValues = {};
};

// The record of an active mute on disk; the zero record means no mute is in force. The restores
// waiting for their outputs stay in it whether a mute is in force or not.
struct MuteState {
  bool active = false;
  timings::Prayer prayer;
  float prevVolume = 0;
  bool prevMuted = false;
  base::Time windowEnd;
  std::string device;                   // the muted output's name
  std::optional<std::string> deviceId;  // absent in older records, whose `device` holds the id
  std::vector<WaitingRestore> waiting;
  std::vector<float> prevChannels = {};  // each channel's level before the mute; empty where unknown
};

// The platform id of the output a record muted.
inline const std::string& RecordedDeviceID(const MuteState& m) { return m.deviceId ? *m.deviceId : m.device; }

void WriteJson(base::JsonWriter& w, const Event& e);
void WriteJson(base::JsonWriter& w, const EnteredPlace& p);
void WriteJson(base::JsonWriter& w, const Settings& s);
void WriteJson(base::JsonWriter& w, const WaitingRestore& m);
void WriteJson(base::JsonWriter& w, const MuteState& m);
void ReadJson(const base::Json& j, Event& e, base::JsonReader& r);
void ReadJson(const base::Json& j, EnteredPlace& p, base::JsonReader& r);
void ReadJson(const base::Json& j, Settings& s, base::JsonReader& r);
void ReadJson(const base::Json& j, WaitingRestore& m, base::JsonReader& r);
void ReadJson(const base::Json& j, MuteState& m, base::JsonReader& r);

}  // namespace dormel::store
