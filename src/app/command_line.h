#pragma once

// The command line: `--version`, `--help` and refused arguments, each answered without starting
// the program.

#include <string>
#include <string_view>
#include <vector>

namespace dormel::app {

// What the arguments of the program ask for. Run is the only one that starts Dormel; the
// others answer and end without touching the data folder, the port or the browser.
enum class Invocation { Run, Version, Help, Unknown };

// The arguments after the program's name.
Invocation ParseArguments(const std::vector<std::string_view>& args);

// "Dormel 1.0.0"
std::string VersionLine();

// The usage line, with no line feed.
std::string UsageLine();

// The help text: the usage line and what the program and its options do, line-fed.
std::string HelpText();

// The exit status of an invocation that ends without running.
int ExitStatus(Invocation what);

}  // namespace dormel::app
