#ifndef __linux__
#error "Linux only"
#endif

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "autostart/autostart.h"
#include "autostart/xdg_entry.h"
#include "base/env.h"
#include "base/fileio.h"

namespace dormel::autostart {

namespace xdg {

std::string ExecArg(std::string_view arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out.push_back('\\');
    if (c == '%') out.push_back('%');
    out.push_back(c);
  }
  return out + "\"";
}

std::string StringValue(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case ' ': out += i == 0 ? "\\s" : " "; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string EntryText(std::string_view exe) {
  std::string_view dir = exe.substr(0, exe.rfind('/'));
  if (dir.empty()) dir = "/";
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Dormel\n"
         "Comment=Dormel — azaan audio guard\n"
         "Exec=" +
         StringValue(ExecArg(exe)) +
         "\n"
         "Path=" +
         StringValue(dir) + "\n";
}

std::string ExecutableFromLink(std::string link) {
  constexpr std::string_view kDeleted = " (deleted)";
  if (link.ends_with(kDeleted) && ::access(link.c_str(), F_OK) != 0) link.resize(link.size() - kDeleted.size());
  return link;
}

base::Result<void> WriteEntry(const std::string& entryPath, const std::string& exe) {
  // The start-up task and a settings save may write at once; they share one temporary file.
  static std::mutex mu;
  std::lock_guard lock(mu);
  std::string folder = entryPath.substr(0, entryPath.rfind('/'));
  DORMEL_TRY(base::MakeDirs(folder));
  return base::AtomicReplace(entryPath, EntryText(exe));
}

}  // namespace xdg

namespace {

base::Result<std::string> ExecutablePath() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return base::Fail("readlink /proc/self/exe: " + ec.message());
  return xdg::ExecutableFromLink(base::Utf8Of(exe));
}

}  // namespace

base::Result<std::string> LnkPath() {
  std::string config = base::EnvironmentVariable("XDG_CONFIG_HOME");
  if (config.empty()) {
    std::string home = base::EnvironmentVariable("HOME");
    if (home.empty()) return base::Fail("file does not exist");
    config = home + "/.config";
  }
  return config + "/autostart/dormel.desktop";
}

base::Result<void> Enable() {
  std::string path = DORMEL_TRY(LnkPath());
  return xdg::WriteEntry(path, DORMEL_TRY(ExecutablePath()));
}

base::Result<void> Disable() {
  std::string path = DORMEL_TRY(LnkPath());
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return base::Fail("remove " + path + ": " + std::strerror(errno));
  }
  return {};
}

const Messages& PlatformMessages() {
  static const Messages kLinux{
      "start-at-login setup failed: {}",
      "start-at-login entry created in the autostart folder",
      "start-at-login disabled (entry removed)",
      "start-at-login update failed: {}",
      "start-at-login enabled (entry created in the autostart folder)",
      "start-at-login disabled (entry removed)",
  };
  return kLinux;
}

}  // namespace dormel::autostart
