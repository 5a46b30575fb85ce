#ifndef _WIN32
#error "Windows only; other builds use env_posix.cc"
#endif

#include <windows.h>

#include "base/env.h"
#include "base/win32.h"

namespace dormel::base {

std::string EnvironmentVariable(const char* name) {
  std::wstring wname = Widen(name);
  DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) return {};
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(wname.c_str(), value.data(), static_cast<DWORD>(value.size()));
  if (n >= value.size()) return {};  // changed in between; treat as unset
  value.resize(n);
  return Narrow(value);
}

}  // namespace dormel::base
