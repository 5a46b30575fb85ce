#include "app/heads_up.h"

#include <chrono>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/format.h"
#include "base/time.h"

namespace dormel::app {

using namespace std::chrono_literals;

namespace {

constexpr int kFriday = 5;  // base::Civil::weekday

// "Dhuhr", or "Jumu'ah" for a Friday's dhuhr.
std::string PrayerName(const scheduler::WindowInfo& w) {
  if (w.prayer == "dhuhr" && base::ToCivil(w.azaan).weekday == kFriday) return "Jumu'ah";
  std::string name = w.prayer;
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}

}  // namespace

Notice NoticeFor(const scheduler::Alert& alert) {
  const scheduler::WindowInfo& w = alert.window;
  const std::string name = PrayerName(w);
  if (alert.kind == scheduler::Alert::Kind::HeldForCall) {
    return Notice{
        fmt::format("{}: sound left on for your call", name),
        fmt::format("The microphone is in use, so Dormel did not mute. Mute now mutes until {}.", base::ClockHM(w.end)),
        {{kMuteAction, "Mute now"}}};
  }
  return Notice{
      fmt::format("{} azaan at {}", name, base::ClockHM(w.azaan)),
      fmt::format("The sound fades at {} and comes back at {}.", base::ClockHM(w.start), base::ClockHM(w.end)),
      {{kSnoozeAction, "Snooze 30 min"}, {kSkipAction, "Skip this prayer"}}};
}

void Answer(scheduler::Controls& sch, store::Store& st, const scheduler::Alert& alert, const std::string& key,
            const Opener& open) {
  if (key == kNoticeClicked) return open(kDashboardURL);
  const scheduler::Status now = sch.CurrentStatus();
  if (!(now.now < alert.window.end)) return;
  if (key == kSnoozeAction) {
    sch.Snooze(30min);
  } else if (key == kSkipAction) {
    Refused(st, {"skipThis", "Skip this prayer"}, sch.SkipWindow(alert.window), Asker::Notice);
  } else if (key == kMuteAction && now.heldForCall && scheduler::SameWindow(*now.heldForCall, alert.window)) {
    Refused(st, {"muteNow", "Mute now"}, sch.MuteNow(), Asker::Notice);
  }
}

std::function<void(const scheduler::Alert&)> AlertsTo(Notifier& notices, scheduler::Controls& sch, store::Store& st,
                                                      Opener open) {
  return [&notices, &sch, &st, open = std::move(open)](const scheduler::Alert& alert) {
    notices.Show(NoticeFor(alert),
                 [&sch, &st, open, alert](const std::string& key) { Answer(sch, st, alert, key, open); });
  };
}

}  // namespace dormel::app
