#ifndef _WIN32
#error "Windows only"
#endif

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/command_line.h"
#include "app/platform.h"
#include "base/win32.h"

namespace {

// The arguments after the program's name, as UTF-8.
std::vector<std::string> Arguments() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 1; argv && i < argc; ++i) args.push_back(dormel::base::Narrow(argv[i]));
  LocalFree(argv);
  return args;
}

}  // namespace

// A windowed program has no console: what the options print is shown in a message box.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  using dormel::app::Invocation;
  std::vector<std::string> owned = Arguments();
  Invocation what = dormel::app::ParseArguments(std::vector<std::string_view>(owned.begin(), owned.end()));
  if (what == Invocation::Run) dormel::app::EndProcess(dormel::app::Main());
  std::string text = what == Invocation::Version ? dormel::app::VersionLine()
                     : what == Invocation::Help  ? dormel::app::HelpText()
                                                 : dormel::app::UsageLine();
  UINT icon = what == Invocation::Unknown ? MB_ICONWARNING : MB_ICONINFORMATION;
  MessageBoxW(nullptr, dormel::base::Widen(text).c_str(), L"Dormel", MB_OK | icon);
  return dormel::app::ExitStatus(what);
}
