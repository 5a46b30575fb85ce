#ifndef _WIN32
#error "Windows only"
#endif

#include <windows.h>

#include <cstdio>
#include <vector>

#include "app/platform.h"
#include "app/tray_menu.h"
#include "base/win32.h"

namespace dormel::app {

void PrepareProcess() {
  // No error boxes from the system: a failure is reported the program's own way or not at all.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  // Sockets are kernel handles here, with no per-process open-file limit to raise as on Linux.
  // Closed by the Restart Manager (an installer, an update), the program is started again once
  // it is done; not after a crash, a hang or a reboot (the Startup shortcut covers a reboot).
  RegisterApplicationRestart(nullptr, RESTART_NO_CRASH | RESTART_NO_HANG | RESTART_NO_REBOOT);
}

void OpenBrowser(const std::string& url) {
  // rundll32 by its full path in the system folder: a search would look in the program's own
  // folder first.
  wchar_t sys[MAX_PATH];
  UINT n = GetSystemDirectoryW(sys, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  std::wstring exe = std::wstring(sys, n) + L"\\rundll32.exe";
  std::wstring cmd = L"\"" + exe + L"\" url.dll,FileProtocolHandler \"" + base::Widen(url) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

int ProcessId() { return static_cast<int>(GetCurrentProcessId()); }

// The tray icon shows the notices (its Notices()).
std::unique_ptr<Notifier> NewNotifier(store::Store&) { return nullptr; }

void RunShell(Session& session) {
  if (RunTrayShell(session, OpenBrowser)) return;
  // No window at all: the dashboard is the program's only face, and the rest of the program
  // runs on until the process is ended from outside.
  OpenBrowser(kDashboardURL);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  session.exitHandler(ExitCause::Quit);
}

void EndProcess(int status) {
  std::fflush(nullptr);
  ExitProcess(static_cast<UINT>(status));
}

}  // namespace dormel::app
