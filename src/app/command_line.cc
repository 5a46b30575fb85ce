#include "app/command_line.h"

#include <fmt/format.h>

#include "app/address.h"
#include "base/version.h"

namespace dormel::app {

Invocation ParseArguments(const std::vector<std::string_view>& args) {
  if (args.empty()) return Invocation::Run;
  if (args.size() > 1) return Invocation::Unknown;
  if (args[0] == "--version") return Invocation::Version;
  if (args[0] == "--help" || args[0] == "-h") return Invocation::Help;
  return Invocation::Unknown;
}

std::string VersionLine() { return fmt::format("Dormel {}", base::kVersion); }

std::string UsageLine() { return "usage: dormel [--version | --help]"; }

std::string HelpText() {
  return UsageLine() +
         "\n\n"
         "Mutes the default audio output around the five prayer times and restores it afterwards.\n"
         "Without options it starts (or, when it already runs, opens) the dashboard at\n" +
         kDashboardURL +
         ".\n\n"
         "  --version  print the version and exit\n"
         "  --help     print this help and exit\n";
}

int ExitStatus(Invocation what) { return what == Invocation::Unknown ? 2 : 0; }

}  // namespace dormel::app
