#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "app/platform.h"
#include "app/tray.h"
#include "base/reason.h"
#include "scheduler/controls.h"
#include "store/store.h"

// The program's tray menu: what the icon shows and what its items do.
namespace dormel::app {

inline constexpr const char* kTrayTooltip = "Dormel \u2014 azaan audio guard";

// Opens a URL with the user's default handler.
using Opener = std::function<void(const std::string& url)>;

// The numbers under which the menu's items report their clicks.
struct MenuItems {
  int open = 0;
  int unmuteNow = 0;
  int muteNow = 0;
  int skipNext = 0;
  int snooze30 = 0;
  int snooze2h = 0;
  int cancel = 0;
  int test = 0;
  int quit = 0;
};

// An action that the moment does not allow says why in the log, the only answer of the tray
// and of a notice. `action` names it by its key and its words; the reason's code and values follow.
enum class Asker { Tray, Notice };
template <class T>
void Refused(store::Store& st, std::pair<std::string_view, std::string_view> action, const base::Result<T>& done,
             Asker from = Asker::Tray) {
  if (done) return;
  const bool tray = from == Asker::Tray;
  base::CodedText text{tray ? "trayRefused" : "noticeRefused",
                       {std::string(action.first)},
                       fmt::format("{} ({}): {}", action.second, tray ? "tray" : "notice", done.error().message)};
  base::AddReason(text, done.error());
  st.Log("warn", text);
}

// The application icon as an ICO file, compiled in.
std::span<const unsigned char> TrayIconFile();

// Appends the items and separators, top to bottom.
MenuItems BuildMenu(Tray& tray);

// Carries out one click at a time until "Quit Dormel", which ends the tray, or until the
// tray's clicks are closed.
void ClickLoop(Tray& tray, const MenuItems& items, scheduler::Controls& sch, store::Store& st, const Opener& open);

// The ready handler's work: picture, tooltip, menu, the click loop in a thread of its own, and
// the dashboard opened.
void OnReady(Tray& tray, scheduler::Controls& sch, store::Store& st, Opener open);

// Hands the main thread to the platform's tray with the session's ready and exit handlers;
// false, at once, where no tray can be shown.
bool RunTrayShell(Session& session, Opener open);

}  // namespace dormel::app
