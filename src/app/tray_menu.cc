/*
 * Turns clicks in the tray menu into scheduler calls and connects the tray to the running session.
 * RunTrayShell gives the platform's tray two handlers; the ready one attaches notices, then has
 * OnReady build the menu and start ClickLoop on its own thread. The item numbers from BuildMenu
 * are the only link between a click and its action.
 */
#include "app/tray_menu.h"

#include <chrono>
#include <string_view>
#include <thread>

namespace dormel::app {

using namespace std::chrono_literals;

// The tray picks the numbers and they need not be consecutive: on Windows separators count too, so
// "Open dashboard" is 1 and "Unmute now" is 3.
MenuItems BuildMenu(Tray& tray) {
  MenuItems m;
  m.open = tray.AddItem("Open dashboard", "Open the Dormel dashboard");
  tray.AddSeparator();
  m.unmuteNow = tray.AddItem("Unmute now", "Give the sound back now and leave this prayer window unmuted");
  m.muteNow = tray.AddItem("Mute now", "Mute for the rest of this prayer window");
  m.skipNext = tray.AddItem("Skip next prayer", "Leave the next prayer window unmuted; the ones after it mute");
  tray.AddSeparator();
  m.snooze30 = tray.AddItem("Snooze 30 min", "Skip mute windows for 30 minutes");
  m.snooze2h = tray.AddItem("Snooze 2 hours", "Skip mute windows for 2 hours (meetings)");
  m.cancel = tray.AddItem("Cancel snooze", "Re-arm the mute schedule");
  tray.AddSeparator();
  m.test = tray.AddItem("Test mute (8 s)", "Run a short fade/restore cycle now");
  tray.AddSeparator();
  m.quit = tray.AddItem("Quit Dormel", "Restore audio and exit");
  return m;
}

void ClickLoop(Tray& tray, const MenuItems& items, scheduler::Controls& sch, store::Store& st, const Opener& open) {
  while (auto item = tray.Clicks().Wait()) {
    if (*item == items.open) {
      open(kDashboardURL);
    } else if (*item == items.unmuteNow) {
      // Logs only a refusal; a successful call leaves no entry here.
      Refused(st, {"unmuteNow", "Unmute now"}, sch.UnmuteNow());
    } else if (*item == items.muteNow) {
      Refused(st, {"muteNow", "Mute now"}, sch.MuteNow());
    } else if (*item == items.skipNext) {
      Refused(st, {"skipNext", "Skip next prayer"}, sch.SkipNext());
    } else if (*item == items.snooze30) {
      sch.Snooze(30min);
    } else if (*item == items.snooze2h) {
      sch.Snooze(2h);
    } else if (*item == items.cancel) {
      sch.CancelSnooze();
    } else if (*item == items.test) {
      sch.TestMute();
      st.Log("test", base::Coded("testFromTray", "test mute cycle started from tray"));
    } else if (*item == items.quit) {
      // On Windows this also runs the exit handler, on this thread unless it has already run.
      tray.Quit();
      return;
    }
  }
}

void OnReady(Tray& tray, scheduler::Controls& sch, store::Store& st, Opener open) {
  tray.SetIcon(TrayIconFile());
  tray.SetTooltip(kTrayTooltip);
  MenuItems items = BuildMenu(tray);
  // The loop outlives this function, so items and open are copied, while tray, sch and st must
  // outlast the detached thread.
  std::thread([&tray, items, &sch, &st, open] { ClickLoop(tray, items, sch, st, open); }).detach();
  open(kDashboardURL);
}

bool RunTrayShell(Session& session, Opener open) {
  return RunTray(
      [&session, open](Tray& tray) {
        // Null where the tray offers no notices.
        if (Notifier* notices = tray.Notices()) session.notices.Attach(notices);
        OnReady(tray, session.sch, session.st, open);
      },
      [&session](ExitCause cause) { session.exitHandler(cause); });
}

}  // namespace dormel::app
