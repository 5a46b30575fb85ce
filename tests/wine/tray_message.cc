// Talks to Dormel's hidden tray window the way Windows and Explorer do, one step per argument,
// in order, printing one line per step:
//
//   query               WM_QUERYENDSESSION (log-off)      "query answered <result>"
//   end=1 | end=0       WM_ENDSESSION, the log-on ends or the log-off was cancelled: "end answered",
//                       then "took <milliseconds>"
//   command=<id>        WM_COMMAND of a menu item, posted as the menu does
//   taskbar-created     the TaskbarCreated message, broadcast to every top-level window
//   remove-icon         NIM_DELETE of the icon, as a restarted Explorer has lost it
//   icon                whether the notification area holds the icon: "icon 1" or "icon 0"
//   balloon-click       a click on the icon's notice, as the shell reports it: "balloon clicked"
//
// Exits 0 when every step was delivered; 2 when no Dormel window appears within 30 s.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr UINT kIconId = 1;                // the tray's one icon
constexpr UINT kIconMessage = WM_APP + 1;  // the message the icon reports its events with

bool Send(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, DWORD_PTR* answer) {
  return SendMessageTimeoutW(hwnd, msg, wp, lp, SMTO_NORMAL, 30000, answer) != 0;
}

// A modification that changes nothing succeeds only for an icon the notification area holds.
bool IconPresent(HWND hwnd) {
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = hwnd;
  nid.uID = kIconId;
  return Shell_NotifyIconW(NIM_MODIFY, &nid) != FALSE;
}

bool Step(HWND hwnd, const char* arg) {
  DWORD_PTR answer = 0;
  if (std::strcmp(arg, "query") == 0) {
    if (!Send(hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, &answer)) return false;
    std::printf("query answered %d\n", static_cast<int>(answer));
  } else if (std::strncmp(arg, "end=", 4) == 0) {
    ULONGLONG sent = GetTickCount64();
    if (!Send(hwnd, WM_ENDSESSION, std::atoi(arg + 4) != 0, ENDSESSION_LOGOFF, &answer)) return false;
    std::printf("end answered\ntook %llu\n", GetTickCount64() - sent);
  } else if (std::strncmp(arg, "command=", 8) == 0) {
    if (!PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(std::atoi(arg + 8), 0), 0)) return false;
    std::printf("command posted\n");
  } else if (std::strcmp(arg, "taskbar-created") == 0) {
    UINT msg = RegisterWindowMessageW(L"TaskbarCreated");
    if (!SendMessageTimeoutW(HWND_BROADCAST, msg, 0, 0, SMTO_ABORTIFHUNG, 30000, &answer)) return false;
    std::printf("taskbar created\n");
  } else if (std::strcmp(arg, "remove-icon") == 0) {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = hwnd;
    nid.uID = kIconId;
    std::printf("icon removed %d\n", Shell_NotifyIconW(NIM_DELETE, &nid) != FALSE);
  } else if (std::strcmp(arg, "balloon-click") == 0) {
    if (!PostMessageW(hwnd, kIconMessage, kIconId, NIN_BALLOONUSERCLICK)) return false;
    std::printf("balloon clicked\n");
  } else if (std::strcmp(arg, "icon") == 0) {
    std::printf("icon %d\n", IconPresent(hwnd) ? 1 : 0);
  } else {
    std::fprintf(stderr, "unknown step %s\n", arg);
    return false;
  }
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  HWND hwnd = nullptr;
  for (int i = 0; i < 300 && !hwnd; ++i) {
    hwnd = FindWindowW(L"DormelTrayWindow", nullptr);
    if (!hwnd) Sleep(100);
  }
  if (!hwnd) {
    std::fprintf(stderr, "no Dormel window\n");
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    if (!Step(hwnd, argv[i])) {
      std::fprintf(stderr, "%s was not delivered\n", argv[i]);
      return 1;
    }
  }
  return 0;
}
