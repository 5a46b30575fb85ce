#include "state.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace endpoint {
namespace {

constexpr const wchar_t* kStatePath = L"C:\\dormel-endpoint\\state.txt";
constexpr const wchar_t* kTempPath = L"C:\\dormel-endpoint\\state.txt.tmp";
constexpr const wchar_t* kJournalPath = L"C:\\dormel-endpoint\\journal.txt";

std::string ReadAll(const wchar_t* path) {
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::string out;
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  CloseHandle(h);
  return out;
}

void WriteAll(HANDLE h, const std::string& text) {
  DWORD n = 0;
  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
}

std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

HRESULT ParseHresult(const std::string& v) { return static_cast<HRESULT>(std::strtoul(v.c_str(), nullptr, 0)); }

void Set(State& s, const std::string& key, const std::string& v) {
  if (key == "id")
    s.id = Wide(v);
  else if (key == "name")
    s.name = Wide(v);
  else if (key == "level")
    s.level = std::strtof(v.c_str(), nullptr);
  else if (key == "balance")
    std::sscanf(v.c_str(), "%f %f", &s.balance[0], &s.balance[1]);
  else if (key == "muted")
    s.muted = v == "1";
  else if (key == "fail.create")
    s.failCreate = ParseHresult(v);
  else if (key == "fail.default")
    s.failDefault = ParseHresult(v);
  else if (key == "fail.props")
    s.failProps = ParseHresult(v);
  else if (key == "fail.activate")
    s.failActivate = ParseHresult(v);
  else if (key == "fail.get")
    s.failGet = ParseHresult(v);
  else if (key == "fail.set")
    s.failSet = ParseHresult(v);
  else if (key == "stall")
    s.stall = v == "1";
}

std::string Format(const char* fmt, auto... args) {
  char buf[512];
  int n = std::snprintf(buf, sizeof buf, fmt, args...);
  return std::string(buf, static_cast<size_t>(n < 0 ? 0 : n));
}

}  // namespace

State Load() {
  State s;
  std::string text = ReadAll(kStatePath);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (size_t eq = line.find('='); eq != std::string::npos) Set(s, line.substr(0, eq), line.substr(eq + 1));
    at = end + 1;
  }
  return s;
}

void Save(const State& s) {
  std::string text = "id=" + Utf8(s.id) + "\nname=" + Utf8(s.name) + "\n";
  text += Format("level=%.9g\nbalance=%.9g %.9g\nmuted=%d\nchannels=%.9g %.9g\n", s.level, s.balance[0], s.balance[1],
                 s.muted ? 1 : 0, s.channel(0), s.channel(1));
  text += Format("fail.create=0x%08lx\nfail.default=0x%08lx\nfail.props=0x%08lx\n", s.failCreate, s.failDefault,
                 s.failProps);
  text += Format("fail.activate=0x%08lx\nfail.get=0x%08lx\nfail.set=0x%08lx\nstall=%d\n", s.failActivate, s.failGet,
                 s.failSet, s.stall ? 1 : 0);
  HANDLE h = CreateFileW(kTempPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  WriteAll(h, text);
  CloseHandle(h);
  MoveFileExW(kTempPath, kStatePath, MOVEFILE_REPLACE_EXISTING);
}

void Journal(const char* call, const std::string& arg, HRESULT hr, const State& s, long live) {
  FILETIME ft;
  GetSystemTimePreciseAsFileTime(&ft);
  ULONGLONG ticks = (ULONGLONG{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
  long long ms = static_cast<long long>((ticks - 116444736000000000ULL) / 10000);
  std::string line = Format("%lld %s %s 0x%08lx level=%.9g muted=%d live=%ld\n", ms, call,
                            arg.empty() ? "-" : arg.c_str(), hr, s.level, s.muted ? 1 : 0, live);
  HANDLE h = CreateFileW(kJournalPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  WriteAll(h, line);
  CloseHandle(h);
}

}  // namespace endpoint
