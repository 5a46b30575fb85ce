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

namespace dormel::scheduler {

// One mute window, covering Start up to but not including End.
struct WindowInfo {
  timings::Prayer Prayer;
  base::Time Start;
  base::Time Azaan;
  base::Time End;
};

// A restore owed to an output: failing for now, or waiting for the output to return.
struct OwedRestore {
  std::string Device;  // the output's name
  float Volume = 0;    // what it is put back to
  bool Muted = false;
  bool Waiting = false;  // the output is not there; its sound is put back when it returns
};

// A warning's stable code (warning_codes.h here and in the store) and the values its text is
// made of, for a reader that words it in its own language.
struct WarningCode {
  std::string Code;
  std::vector<std::string> Values;
};

// The record behind the dashboard (the body of GET /api/status).
struct Status {
  base::Time Now;
  std::string Region;
  std::string Source;
  std::string SourceNote;
  std::optional<timings::DayTimes> Today;
  std::optional<WindowInfo> Active;
  std::optional<WindowInfo> Next;
  std::optional<base::Time> SnoozedUntil;
  bool Overridden = false;
  std::optional<std::vector<std::string>> Warnings;
  std::optional<std::vector<WarningCode>> WarningCodes;  // one for each of Warnings, in its order
  bool IsFriday = false;
  std::map<std::string, std::array<int64_t, 2>> Windows;
  std::optional<timings::HijriDate> Hijri;  // today in the Umm al-Qura calendar
  bool MutePending = false;                 // the window's closing mute has not landed yet
  std::vector<OwedRestore> OwedRestores;
};

// One day's prayer times and mute windows on the current settings (the body of GET
// /api/tomorrow). Without timings for the day, Times and Windows are null.
struct DayPlan {
  std::string Date;  // YYYY-MM-DD, local
  std::string Source;
  std::string SourceNote;
  std::optional<timings::DayTimes> Times;
  std::optional<std::vector<WindowInfo>> Windows;
  bool IsFriday = false;
};

void WriteJson(base::JsonWriter& w, const WindowInfo& win);
void WriteJson(base::JsonWriter& w, const OwedRestore& o);
void WriteJson(base::JsonWriter& w, const WarningCode& c);
void WriteJson(base::JsonWriter& w, const Status& s);
void WriteJson(base::JsonWriter& w, const DayPlan& d);

}  // namespace dormel::scheduler
