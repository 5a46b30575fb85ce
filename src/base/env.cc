#include "base/env.h"

#ifdef _WIN32
#include <windows.h>

#include "base/win32.h"
#else
#include <cstdlib>
#endif

namespace dormel::base {

#ifdef _WIN32
std::string Getenv(const char* name) {
  std::wstring wname = Widen(name);
  DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) return {};
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(wname.c_str(), value.data(), static_cast<DWORD>(value.size()));
  if (n >= value.size()) return {};  // changed in between; treat as unset
  value.resize(n);
  return Narrow(value);
}
#else
std::string Getenv(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}
#endif

}  // namespace dormel::base
