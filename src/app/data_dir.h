#pragma once

// Where Dormel keeps its data files, chosen from the environment.

#include <functional>
#include <string>

namespace dormel::app {

// The data directory: LOCALAPPDATA joined with "Dormel", else USERPROFILE with ".dormel"; on
// Linux then XDG_DATA_HOME with "dormel", else HOME with ".local/share/dormel"; else ".dormel"
// in the working directory. Unset and empty variables are alike. Not created here.
std::string DataDirFrom(const std::function<std::string(const char*)>& env);

}  // namespace dormel::app
