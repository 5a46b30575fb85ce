#ifndef _WIN32
#error "Windows only"
#endif

#include "base/win32.h"

#include <fmt/format.h>
#include <windows.h>

namespace dormel::base {

std::wstring Widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string SystemMessage(std::uint32_t code) {
  wchar_t* buf = nullptr;
  DWORD len =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  if (len == 0 || buf == nullptr) return fmt::format("unknown error 0x{:08x}", code);
  std::string out = NarrowLine(std::wstring_view(buf, len));
  LocalFree(buf);
  return out;
}

std::string NarrowLine(std::wstring_view utf16) {
  while (!utf16.empty() && (utf16.back() == L'\r' || utf16.back() == L'\n')) utf16.remove_suffix(1);
  return Narrow(utf16);
}

Error SystemError(std::uint32_t code) { return MakeError(SystemMessage(code)); }

std::unexpected<Error> Failed(long hr) { return std::unexpected(SystemError(static_cast<std::uint32_t>(hr))); }

}  // namespace dormel::base
