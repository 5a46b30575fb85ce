#include <array>
#include <string>

#include <fmt/format.h>

#include "base/format.h"
#include "server/internal/respond.h"
#include "server/server.h"

namespace dormel::server {

namespace {

constexpr std::array<std::string_view, 4> kThemes = {"amber", "night", "oasis", "pearl"};

bool Within(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

bool IsPrayer(std::string_view name) {
  return std::find(timings::PrayerOrder.begin(), timings::PrayerOrder.end(), name) != timings::PrayerOrder.end();
}

}  // namespace

// Replaces the whole settings record with the one sent, after checking every value.
void Server::handleSaveSettings(Request& req, Response& res) {
  store::Settings s;
  if (auto read = ReadJsonBody(req, s); !read) {
    return writeErr(res, 400, "invalid settings payload: {}", read.error().message);
  }
  if (!timings::RegionByID(s.RegionID)) return writeErr(res, 400, "unknown region {}", base::Quote(s.RegionID));
  if (!Within(s.LeadMinutes, 0, 15)) return writeErr(res, 400, "lead minutes must be 0–15");
  if (!Within(s.FadeSeconds, 0, 30)) return writeErr(res, 400, "fade seconds must be 0–30");
  if (s.Durations) {
    for (const auto& [name, minutes] : *s.Durations) {
      if (!IsPrayer(name)) {
        return writeErr(res, 400, "unknown prayer {} in durations (use fajr, dhuhr, asr, maghrib or isha)",
                        base::Quote(name));
      }
      if (!Within(minutes, 1, 60)) return writeErr(res, 400, "{} duration must be 1–60 minutes", name);
    }
  }
  if (!Within(s.JumuahMinutes, 1, 120)) return writeErr(res, 400, "Jumu'ah duration must be 1–120 minutes");
  if (s.Theme.empty()) s.Theme = "night";
  if (std::find(kThemes.begin(), kThemes.end(), s.Theme) == kThemes.end()) {
    return writeErr(res, 400, "unknown theme {}", base::Quote(s.Theme));
  }
  s.Rev = store::kSettingsRev;
  if (auto saved = st_.SaveSettings(s); !saved) {
    return writeErr(res, 500, "could not save settings: {}", saved.error().message);
  }

  const autostart::Messages& words = *hooks_.messages;
  auto changed = hooks_.reconcile(s.Autostart);
  if (!changed) {
    st_.Log("warn", fmt::runtime(words.updateFailed), changed.error().message);
  } else if (*changed) {
    st_.Log("settings", s.Autostart ? words.settingsEnabled : words.settingsRemoved);
  }
  st_.Log("settings", "settings updated (region={})", s.RegionID);
  writeJSON(res, 200, s);
}

}  // namespace dormel::server
