#include "store/set_aside.h"
#include "store/warning_codes.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/fileio.h"

namespace dormel::store {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMarker = ".unreadable-";

using base::PathOf;
using base::Utf8Of;

}  // namespace

base::Result<std::string> SetAside(const std::string& dir, std::string_view name, const base::Time& at) {
  base::Civil c = base::ToCivil(at);
  std::string stem = fmt::format("{}{}{:04}{:02}{:02}T{:02}{:02}{:02}", name, kMarker, c.year, c.month, c.day, c.hour,
                                 c.minute, c.second);
  fs::path from = PathOf(dir) / PathOf(std::string(name));
  for (int n = 1;; ++n) {
    std::string aside = n == 1 ? stem : fmt::format("{}-{}", stem, n);
    fs::path to = PathOf(dir) / PathOf(aside);
    std::error_code ec;
    if (fs::exists(to, ec) || ec) {
      if (ec || n > 1000) return base::Fail("rename " + Utf8Of(from) + ": no free name to set it aside");
      continue;
    }
    fs::rename(from, to, ec);
    if (ec) return base::Fail("rename " + Utf8Of(from) + " " + Utf8Of(to) + ": " + ec.message());
    return aside;
  }
}

std::vector<std::string> SetAsideFiles(const std::string& dir, std::string_view name) {
  std::vector<std::string> out;
  std::string prefix = std::string(name) + std::string(kMarker);
  std::error_code ec;
  for (fs::directory_iterator it(PathOf(dir), ec), end; !ec && it != end; it.increment(ec)) {
    std::string file = Utf8Of(it->path().filename());
    if (file.starts_with(prefix)) out.push_back(file);
  }
  std::sort(out.begin(), out.end());
  return out;
}

Warning SetAsideWarning(std::string_view name, std::string_view aside) {
  std::string_view effect = name == "months.json"
                                ? " — the uploaded tables that could not be read from it are not in use"
                            : name == "state.json" ? " — a mute it recorded could not be undone, so check the volume"
                                                   : "";
  std::string_view code = name == "months.json"  ? kMonthsSetAsideCode
                          : name == "state.json" ? kStateSetAsideCode
                                                 : kSettingsSetAsideCode;
  return {std::string(code),
          {std::string(aside)},
          fmt::format("{} could not be read and is kept as {}{}; move or delete that file once you have dealt with it.",
                      name, aside, effect)};
}

Warning UnreadableWarning(std::string_view name) {
  std::string_view effect = name == "settings.json"
                                ? "the default settings are in use until you save yours, and start-up leaves the "
                                  "start-with-the-system choice as it was"
                            : name == "state.json" ? "a mute it recorded cannot be undone, so check the volume"
                                                   : "its content is not in use";
  std::string_view code = name == "settings.json" ? kSettingsUnreadableCode
                          : name == "state.json"  ? kStateUnreadableCode
                                                  : kMonthsUnreadableCode;
  return {
      std::string(code),
      {},
      fmt::format("{} could not be read — {}; it will be kept beside the new file when one is written.", name, effect)};
}

Warning UnwritableLogWarning(std::string_view name, std::string_view why) {
  return {std::string(kLogUnwritableCode),
          {std::string(why)},
          fmt::format("{} cannot be written ({}) — events are not being recorded until it can be.", name, why)};
}

}  // namespace dormel::store
