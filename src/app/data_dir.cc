#include "app/data_dir.h"

namespace dormel::app {

namespace {

#ifdef _WIN32
constexpr char kSep = '\\';
#else
constexpr char kSep = '/';
#endif

}  // namespace

std::string DataDirFrom(const std::function<std::string(const char*)>& env) {
  if (auto v = env("LOCALAPPDATA"); !v.empty()) return v + kSep + "Dormel";
  if (auto v = env("USERPROFILE"); !v.empty()) return v + kSep + ".dormel";
#ifndef _WIN32
  if (auto v = env("XDG_DATA_HOME"); !v.empty()) return v + "/dormel";
  if (auto v = env("HOME"); !v.empty()) return v + "/.local/share/dormel";
#endif
  return ".dormel";
}

}  // namespace dormel::app
