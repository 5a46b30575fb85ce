#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/controller.h"
#include "base/json_write.h"
#include "base/time.h"
#include "store/store.h"
#include "timings/model.h"

namespace dormel::scheduler {

// One mute window, covering Start up to but not including End.
struct WindowInfo {
  timings::Prayer Prayer;
  base::Time Start;
  base::Time Azaan;
  base::Time End;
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
  bool IsFriday = false;
  std::map<std::string, std::array<int64_t, 2>> Windows;
};

void WriteJson(base::JsonWriter& w, const WindowInfo& win);
void WriteJson(base::JsonWriter& w, const Status& s);

// Public surface used by the entry, the HTTP API and the tray. The implementation (with the
// injected clock and sleeper) lives beside it.
class Scheduler;
std::unique_ptr<Scheduler> New(store::Store& st, std::unique_ptr<audio::Controller> au);

}  // namespace dormel::scheduler
