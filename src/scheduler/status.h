#pragma once

// The scheduler's answers as plain records: the status, one window, one day's plan.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json_write.h"
#include "base/time.h"
#include "timings/hijri.h"
#include "timings/model.h"
#include "timings/places.h"

namespace dormel::scheduler {

// One mute window, covering Start up to but not including End.
struct WindowInfo {
  timings::Prayer prayer;
  base::Time start;
  base::Time azaan;
  base::Time end;
};

// Whether both name the same window of the same day: its prayer and its start.
inline bool SameWindow(const WindowInfo& a, const WindowInfo& b) { return a.prayer == b.prayer && a.start == b.start; }

// A restore owed to an output: failing for now, or waiting for the output to return.
struct OwedRestore {
  std::string device;  // the output's name
  float volume = 0;    // what it is put back to
  bool muted = false;
  bool waiting = false;  // the output is not there; its sound is put back when it returns
};

// A warning's stable code (warning_codes.h here and in the store) and the values its text is
// made of, for a reader that words it in its own language.
struct WarningCode {
  std::string code;
  std::vector<std::string> values;
};

// The record behind the dashboard (the body of GET /api/status).
struct Status {
  base::Time now;
  std::string region;
  std::string source;
  std::string sourceNote;
  std::string sourceNoteCode;  // with its values, for notes that a page can word (calculated times fitted to tables)
  std::vector<std::string> sourceNoteValues;
  std::optional<timings::DayTimes> today;
  std::optional<WindowInfo> active;
  std::optional<WindowInfo> next;
  std::optional<base::Time> snoozedUntil;
  bool overridden = false;
  std::optional<std::vector<std::string>> warnings;
  std::optional<std::vector<WarningCode>> warningCodes;  // one for each of Warnings, in its order
  bool isFriday = false;
  std::map<std::string, std::array<int64_t, 2>> windows;
  std::optional<timings::HijriDate> hijri;  // today in the Umm al-Qura calendar
  bool mutePending = false;                 // the window's closing mute has not landed yet
  std::vector<OwedRestore> owedRestores;
  // The window whose time it is, when it is not muted (begun late, snoozed, skipped or unmuted
  // by the user): what Mute now would mute.
  std::optional<WindowInfo> unmutedWindow;
  std::optional<WindowInfo> skipping;  // the window the user asked to pass unmuted
  // The window whose time it is, left unmuted because the microphone was in use as it began.
  std::optional<WindowInfo> heldForCall;
  std::optional<timings::Place> place;           // the place in force
  bool placeUnconfirmed = false;                 // a first start's proposal, not yet confirmed
  bool zoneDiffers = false;                      // the machine's clock is on another offset than the place's
  std::map<std::string, int64_t> adjustMinutes;  // the user's minutes, already in `today`
};

// What the scheduler tells the user as it happens: a window about to begin, or one that has
// begun and was left unmuted for a call.
struct Alert {
  enum class Kind { HeadsUp, HeldForCall };
  Kind kind = Kind::HeadsUp;
  WindowInfo window;
};

// One day's prayer times and mute windows on the current settings (the body of GET
// /api/tomorrow). Without timings for the day, Times and Windows are null.
struct DayPlan {
  std::string date;  // YYYY-MM-DD, local
  std::string source;
  std::string sourceNote;
  std::string sourceNoteCode;
  std::vector<std::string> sourceNoteValues;
  std::optional<timings::DayTimes> times;
  std::optional<std::vector<WindowInfo>> windows;
  bool isFriday = false;
};

void WriteJson(base::JsonWriter& w, const WindowInfo& win);
void WriteJson(base::JsonWriter& w, const OwedRestore& o);
void WriteJson(base::JsonWriter& w, const WarningCode& c);
void WriteJson(base::JsonWriter& w, const Status& s);
void WriteJson(base::JsonWriter& w, const DayPlan& d);

}  // namespace dormel::scheduler
