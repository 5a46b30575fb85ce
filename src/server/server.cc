#include "server/server.h"

#include <chrono>
#include <optional>
#include <vector>

#include "base/format.h"
#include "base/json_read.h"
#include "base/version.h"
#include "server/internal/respond.h"
#include "timings/places.h"

namespace dormel::server {

namespace {

// GET /api/places/<id> answers one place.
constexpr std::string_view kPlacePrefix = "/api/places/";
constexpr size_t kMaxPlaceQueryBytes = 100;

}  // namespace

const Server::RouteEntry Server::kRoutes[] = {
    {"GET", "/api/status", &Server::HandleStatus},
    {"GET", "/api/version", &Server::HandleVersion},
    {"GET", "/api/tomorrow", &Server::HandleTomorrow},
    {"GET", "/api/settings", &Server::HandleGetSettings},
    {"GET", "/api/settings/defaults", &Server::HandleSettingsDefaults},
    {"POST", "/api/settings", &Server::HandleSaveSettings, true},
    {"GET", "/api/regions", &Server::HandleRegions},
    {"GET", "/api/places", &Server::HandlePlaces},
    {"GET", "/api/months", &Server::HandleMonths},
    {"GET", "/api/verify", &Server::HandleVerify},
    {"GET", "/api/log", &Server::HandleLog},
    {"POST", "/api/upload", &Server::HandleUpload},
    {"GET", "/api/sample.csv", &Server::HandleSampleCsv},
    {"POST", "/api/snooze", &Server::HandleSnooze, true},
    {"POST", "/api/snooze/cancel", &Server::HandleSnoozeCancel},
    {"POST", "/api/test-mute", &Server::HandleTestMute},
    {"POST", "/api/unmute-now", &Server::HandleUnmuteNow},
    {"POST", "/api/mute-now", &Server::HandleMuteNow},
    {"POST", "/api/skip-next", &Server::HandleSkipNext},
    {"POST", "/api/skip-next/cancel", &Server::HandleSkipCancel},
};

HandlerFunc Server::Handler() {
  return [this](Request& req, Response& res) { Route(req, res); };
}

std::vector<BodyCap> Server::BodyCaps() {
  std::vector<BodyCap> caps;
  for (const auto& r : kRoutes) {
    if (r.jsonBody) caps.push_back({std::string(r.method), std::string(r.path), kMaxJsonBodyBytes});
  }
  return caps;
}

void Server::Route(Request& req, Response& res) {
  for (const auto& r : kRoutes) {
    if (req.path == r.path && (req.method == r.method || (r.method == "GET" && req.method == "HEAD"))) {
      return (this->*r.handle)(req, res);
    }
  }
  if (req.path.starts_with(kPlacePrefix) && (req.method == "GET" || req.method == "HEAD")) return HandlePlace(req, res);
  ServeStatic(web_, req, res);
}

void Server::HandleStatus(Request&, Response& res) { WriteJson(res, 200, sch_.CurrentStatus()); }

namespace {

// The answer of /api/version: {"version":"1.0.0"}.
struct VersionObject {
  std::string_view version;
};

void WriteJson(base::JsonWriter& w, const VersionObject& v) {
  base::WriteFields(w, v, std::tuple{base::JsonField{"version", &VersionObject::version}});
}

}  // namespace

void Server::HandleVersion(Request&, Response& res) { WriteJson(res, 200, VersionObject{base::kVersion}); }

void Server::HandleTomorrow(Request&, Response& res) { WriteJson(res, 200, sch_.Tomorrow()); }

void Server::HandleGetSettings(Request&, Response& res) { WriteJson(res, 200, st_.Settings()); }

// What a settings file that is not there reads as: the dashboard's "Reset to defaults" saves it.
void Server::HandleSettingsDefaults(Request&, Response& res) { WriteJson(res, 200, store::DefaultSettings()); }

void Server::HandleRegions(Request&, Response& res) { WriteJson(res, 200, timings::kRegions); }

void Server::HandlePlaces(Request& req, Response& res) {
  std::string q = QueryValue(req.query, "q").value_or("");
  if (q.size() > kMaxPlaceQueryBytes) return WriteErr(res, 400, "q must be at most {} bytes", kMaxPlaceQueryBytes);
  WriteJson(res, 200, timings::SearchPlaces(q));
}

void Server::HandlePlace(Request& req, Response& res) {
  auto id = PercentDecode(std::string_view(req.path).substr(kPlacePrefix.size()), false);
  auto place = id ? timings::PlaceByID(*id) : std::nullopt;
  if (!place) return WriteErr(res, 404, "unknown place {}", base::Quote(id.value_or(req.path)));
  WriteJson(res, 200, *place);
}

void Server::HandleLog(Request&, Response& res) { WriteJson(res, 200, NullIfEmpty(st_.Events(200))); }

namespace {

struct SnoozeBody {
  int64_t minutes = 0;
};

void ReadJson(const base::Json& j, SnoozeBody& b, base::JsonReader& r) {
  base::ReadFields(j, b, std::tuple{base::JsonField{"minutes", &SnoozeBody::minutes}}, r);
}

}  // namespace

void Server::HandleSnooze(Request& req, Response& res) {
  SnoozeBody body;
  if (!ReadJsonBody(req, body) || body.minutes < 1 || body.minutes > 1440) {
    return WriteErr(res, 400, "minutes must be 1–1440");
  }
  sch_.Snooze(std::chrono::minutes(body.minutes));
  WriteOk(res);
}

void Server::HandleSnoozeCancel(Request&, Response& res) {
  sch_.CancelSnooze();
  WriteOk(res);
}

void Server::HandleTestMute(Request&, Response& res) {
  sch_.TestMute();
  st_.Log("test", base::Coded("testFromDashboard", "test mute cycle started from dashboard"));
  WriteOk(res);
}

namespace {

// A user's action that the moment may not allow: 409 with the reason.
void WriteDone(Response& res, const base::Result<void>& done) {
  if (!done) return WriteErr(res, 409, "{}", done.error().message);
  WriteOk(res);
}

// The answer of /api/skip-next: {"ok":true,"skipping":{…the window…}}.
struct SkipAnswer {
  bool ok = true;
  scheduler::WindowInfo skipping;
};

void WriteJson(base::JsonWriter& w, const SkipAnswer& a) {
  base::WriteFields(
      w, a, std::tuple{base::JsonField{"ok", &SkipAnswer::ok}, base::JsonField{"skipping", &SkipAnswer::skipping}});
}

}  // namespace

void Server::HandleUnmuteNow(Request&, Response& res) { WriteDone(res, sch_.UnmuteNow()); }

void Server::HandleMuteNow(Request&, Response& res) { WriteDone(res, sch_.MuteNow()); }

void Server::HandleSkipNext(Request&, Response& res) {
  base::Result<scheduler::WindowInfo> w = sch_.SkipNext();
  if (!w) return WriteErr(res, 409, "{}", w.error().message);
  WriteJson(res, 200, SkipAnswer{true, *w});
}

void Server::HandleSkipCancel(Request&, Response& res) {
  sch_.CancelSkip();
  WriteOk(res);
}

}  // namespace dormel::server
