#include <array>
#include <string>

#include <fmt/format.h>

#include "base/format.h"
#include "server/internal/respond.h"
#include "server/server.h"
#include "timings/places.h"

namespace dormel::server {

namespace {

constexpr std::array<std::string_view, 4> kThemes = {"amber", "night", "oasis", "pearl"};

bool Within(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

bool IsPrayer(std::string_view name) { return timings::PrayerNamed(name).has_value(); }

}  // namespace

// Replaces the whole settings record with the one sent, after checking every value.
void Server::HandleSaveSettings(Request& req, Response& res) {
  store::Settings s;
  if (auto read = ReadJsonBody(req, s); !read) {
    return WriteErr(res, 400, "invalid settings payload: {}", read.error().message);
  }
  if (s.place) {
    auto hand = timings::HandPlace(s.place->name, s.place->lat, s.place->lon);
    if (!hand) return WriteErr(res, 400, "{}", hand.error().message);
    s.placeId.clear();
    s.regionId = timings::NearestCatalogued(*hand).id;
  } else if (!s.placeId.empty()) {
    auto place = timings::PlaceByID(s.placeId);
    if (!place) return WriteErr(res, 400, "unknown place {}", base::Quote(s.placeId));
    s.regionId = timings::NearestCatalogued(*place).id;
  }
  if (!timings::RegionByID(s.regionId)) return WriteErr(res, 400, "unknown region {}", base::Quote(s.regionId));
  if (!Within(s.leadMinutes, 0, 15)) return WriteErr(res, 400, "lead minutes must be 0–15");
  if (!Within(s.fadeSeconds, 0, 30)) return WriteErr(res, 400, "fade seconds must be 0–30");
  if (s.durations) {
    for (const auto& [name, minutes] : *s.durations) {
      if (!IsPrayer(name)) {
        return WriteErr(res, 400, "unknown prayer {} in durations (use fajr, dhuhr, asr, maghrib or isha)",
                        base::Quote(name));
      }
      if (!Within(minutes, 1, 60)) return WriteErr(res, 400, "{} duration must be 1–60 minutes", name);
    }
  }
  if (s.adjustMinutes) {
    for (const auto& [name, minutes] : *s.adjustMinutes) {
      if (!IsPrayer(name)) {
        return WriteErr(res, 400, "unknown prayer {} in adjustMinutes (use fajr, dhuhr, asr, maghrib or isha)",
                        base::Quote(name));
      }
      if (!Within(minutes, -store::kAdjustMinutesLimit, store::kAdjustMinutesLimit)) {
        return WriteErr(res, 400, "{} adjustment must be -15–15 minutes", name);
      }
    }
  }
  if (!Within(s.hijriAdjustDays, -store::kHijriAdjustLimit, store::kHijriAdjustLimit)) {
    return WriteErr(res, 400, "Hijri date adjustment must be -2–2 days");
  }
  if (!Within(s.jumuahMinutes, 1, 120)) return WriteErr(res, 400, "Jumu'ah duration must be 1–120 minutes");
  if (!Within(s.headsUpMinutes, 0, 10)) return WriteErr(res, 400, "heads-up minutes must be 0–10 (0: no heads-up)");
  if (s.calls != store::kLeaveCalls && s.calls != store::kMuteInCalls) {
    return WriteErr(res, 400, "calls must be {} or {}", base::Quote(store::kLeaveCalls),
                    base::Quote(store::kMuteInCalls));
  }
  if (s.theme.empty()) s.theme = "night";
  if (std::find(kThemes.begin(), kThemes.end(), s.theme) == kThemes.end()) {
    return WriteErr(res, 400, "unknown theme {}", base::Quote(s.theme));
  }
  s.rev = store::kSettingsRev;
  if (auto saved = st_.SaveSettings(s); !saved) {
    return WriteErr(res, 500, "could not save settings: {}", saved.error().message);
  }

  const autostart::Messages& words = *hooks_.messages;
  auto changed = hooks_.reconcile(s.autostart);
  if (!changed) {
    st_.Log("warn", base::Coded("autostartUpdateFailed", fmt::runtime(words.updateFailed), changed.error().message));
  } else if (*changed) {
    st_.Log("settings", s.autostart ? base::Coded("autostartEnabled", fmt::runtime(words.settingsEnabled))
                                    : base::Coded("autostartDisabled", fmt::runtime(words.settingsRemoved)));
  }
  if (s.place || !s.placeId.empty()) {
    st_.Log("settings", base::Coded("settingsSavedPlace", "settings updated (region={}, place={})", s.regionId,
                                    s.place ? s.place->name : s.placeId));
  } else {
    st_.Log("settings", base::Coded("settingsSaved", "settings updated (region={})", s.regionId));
  }
  WriteJson(res, 200, s);
}

}  // namespace dormel::server
