#ifndef __linux__
#error "Linux only"
#endif

#include <cstdio>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/command_line.h"
#include "app/platform.h"

int main(int argc, char** argv) {
  using dormel::app::Invocation;
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  Invocation what = dormel::app::ParseArguments(args);
  switch (what) {
    case Invocation::Run: dormel::app::EndProcess(dormel::app::Main());
    case Invocation::Version: std::puts(dormel::app::VersionLine().c_str()); break;
    case Invocation::Help: std::fputs(dormel::app::HelpText().c_str(), stdout); break;
    case Invocation::Unknown: std::fprintf(stderr, "%s\n", dormel::app::UsageLine().c_str()); break;
  }
  return std::fflush(stdout) == 0 ? dormel::app::ExitStatus(what) : 1;
}
