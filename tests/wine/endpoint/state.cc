#include "state.h"

#include <cstdio>
#include <cstdlib>
#include <string>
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

DWORD ParseDeviceState(const std::string& v) {
  if (v == "unplugged") return DEVICE_STATE_UNPLUGGED;
  if (v == "disabled") return DEVICE_STATE_DISABLED;
  return DEVICE_STATE_ACTIVE;
}

const char* DeviceStateName(DWORD state) {
  if (state == DEVICE_STATE_UNPLUGGED) return "unplugged";
  if (state == DEVICE_STATE_DISABLED) return "disabled";
  return "active";
}

// The output that a key's suffix names: none for the first, ".2" for the second, and so on.
Output& OutputFor(State& s, std::string& key) {
  size_t n = 1;
  if (size_t dot = key.rfind('.'); dot != std::string::npos) {
    n = std::strtoul(key.c_str() + dot + 1, nullptr, 10);
    key.resize(dot);
  }
  if (n < 1) n = 1;
  if (s.outputs.size() < n) s.outputs.resize(n);
  return s.outputs[n - 1];
}

std::vector<AudioSessionState> ParseSessions(const std::string& v) {
  std::vector<AudioSessionState> out;
  size_t at = 0;
  while (at < v.size()) {
    size_t end = v.find(' ', at);
    if (end == std::string::npos) end = v.size();
    std::string word = v.substr(at, end - at);
    if (word == "active") out.push_back(AudioSessionStateActive);
    if (word == "inactive") out.push_back(AudioSessionStateInactive);
    if (word == "expired") out.push_back(AudioSessionStateExpired);
    at = end + 1;
  }
  return out;
}

const char* SessionStateName(AudioSessionState state) {
  if (state == AudioSessionStateActive) return "active";
  if (state == AudioSessionStateExpired) return "expired";
  return "inactive";
}

void SetFailure(State& s, const std::string& key, const std::string& v) {
  std::string call = key.substr(5);
  if (call.ends_with(".count")) {
    s.failCall[call.substr(0, call.size() - 6)].count = std::atoi(v.c_str());
    return;
  }
  HRESULT hr = ParseHresult(v);
  if (call == "create")
    s.failCreate = hr;
  else if (call == "default")
    s.failDefault = hr;
  else if (call == "props")
    s.failProps = hr;
  else if (call == "activate")
    s.failActivate = hr;
  else if (call == "get")
    s.failGet = hr;
  else if (call == "set")
    s.failSet = hr;
  else
    s.failCall[call].hr = hr;
}

void Set(State& s, std::string key, const std::string& v) {
  if (key.starts_with("fail.")) return SetFailure(s, key, v);
  if (key == "default") {
    s.defaultId = Wide(v);
    return;
  }
  if (key == "stall") {
    s.stall = v == "1";
    return;
  }
  if (key == "mic") {
    s.micId = Wide(v);
    return;
  }
  if (key == "mic.sessions") {
    s.micSessions = ParseSessions(v);
    return;
  }
  Output& o = OutputFor(s, key);
  if (key == "id")
    o.id = Wide(v);
  else if (key == "name")
    o.name = Wide(v);
  else if (key == "level")
    o.level = std::strtof(v.c_str(), nullptr);
  else if (key == "balance")
    std::sscanf(v.c_str(), "%f %f", &o.balance[0], &o.balance[1]);
  else if (key == "muted")
    o.muted = v == "1";
  else if (key == "state")
    o.state = ParseDeviceState(v);
}

std::string Format(const char* fmt, auto... args) {
  char buf[512];
  int n = std::snprintf(buf, sizeof buf, fmt, args...);
  return std::string(buf, static_cast<size_t>(n < 0 ? 0 : n));
}

}  // namespace

Output* State::find(const std::wstring& id) {
  for (auto& o : outputs) {
    if (!o.id.empty() && o.id == id) return &o;
  }
  return nullptr;
}

const Output* State::byDefault() const {
  for (const auto& o : outputs) {
    if (!o.id.empty() && o.id == defaultId && o.active()) return &o;
  }
  for (const auto& o : outputs) {
    if (!o.id.empty() && o.active()) return &o;
  }
  return nullptr;
}

HRESULT State::takeFailure(const std::string& call) {
  auto it = failCall.find(call);
  if (it == failCall.end() || SUCCEEDED(it->second.hr) || it->second.count == 0) return S_OK;
  if (it->second.count > 0) --it->second.count;
  return it->second.hr;
}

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
  std::string text;
  for (size_t i = 0; i < s.outputs.size(); ++i) {
    const Output& o = s.outputs[i];
    const std::string k = i == 0 ? std::string() : Format(".%u", static_cast<unsigned>(i + 1));
    text += "id" + k + "=" + Utf8(o.id) + "\nname" + k + "=" + Utf8(o.name) + "\n";
    text += Format("level%s=%.9g\nbalance%s=%.9g %.9g\nmuted%s=%d\nstate%s=%s\nchannels%s=%.9g %.9g\n", k.c_str(),
                   o.level, k.c_str(), o.balance[0], o.balance[1], k.c_str(), o.muted ? 1 : 0, k.c_str(),
                   DeviceStateName(o.state), k.c_str(), o.channel(0), o.channel(1));
  }
  text += "default=" + Utf8(s.defaultId) + "\n";
  text += "mic=" + Utf8(s.micId) + "\nmic.sessions=";
  for (size_t i = 0; i < s.micSessions.size(); ++i) {
    if (i > 0) text += ' ';
    text += SessionStateName(s.micSessions[i]);
  }
  text += "\n";
  text += Format("fail.create=0x%08lx\nfail.default=0x%08lx\nfail.props=0x%08lx\n", s.failCreate, s.failDefault,
                 s.failProps);
  text += Format("fail.activate=0x%08lx\nfail.get=0x%08lx\nfail.set=0x%08lx\nstall=%d\n", s.failActivate, s.failGet,
                 s.failSet, s.stall ? 1 : 0);
  for (const auto& [call, f] : s.failCall) {
    text += Format("fail.%s=0x%08lx\n", call.c_str(), f.hr);
    if (f.count >= 0) text += Format("fail.%s.count=%d\n", call.c_str(), f.count);
  }
  HANDLE h = CreateFileW(kTempPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  WriteAll(h, text);
  CloseHandle(h);
  MoveFileExW(kTempPath, kStatePath, MOVEFILE_REPLACE_EXISTING);
}

void Journal(const char* call, const std::string& arg, HRESULT hr, const Output* o, long live) {
  FILETIME ft;
  GetSystemTimePreciseAsFileTime(&ft);
  ULONGLONG ticks = (ULONGLONG{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
  long long ms = static_cast<long long>((ticks - 116444736000000000ULL) / 10000);
  std::string line = Format("%lld %s %s 0x%08lx level=%.9g muted=%d live=%ld\n", ms, call,
                            arg.empty() ? "-" : arg.c_str(), hr, o ? o->level : 0.0f, o && o->muted ? 1 : 0, live);
  HANDLE h = CreateFileW(kJournalPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  WriteAll(h, line);
  CloseHandle(h);
}

}  // namespace endpoint
