#include "server/server.h"

#include <chrono>
#include <optional>
#include <vector>

#include "base/json_read.h"
#include "base/version.h"
#include "server/internal/respond.h"

namespace dormel::server {

const Server::RouteEntry Server::kRoutes[] = {
    {"GET", "/api/status", &Server::handleStatus},
    {"GET", "/api/version", &Server::handleVersion},
    {"GET", "/api/tomorrow", &Server::handleTomorrow},
    {"GET", "/api/settings", &Server::handleGetSettings},
    {"POST", "/api/settings", &Server::handleSaveSettings, true},
    {"GET", "/api/regions", &Server::handleRegions},
    {"GET", "/api/months", &Server::handleMonths},
    {"GET", "/api/verify", &Server::handleVerify},
    {"GET", "/api/log", &Server::handleLog},
    {"POST", "/api/upload", &Server::handleUpload},
    {"POST", "/api/snooze", &Server::handleSnooze, true},
    {"POST", "/api/snooze/cancel", &Server::handleSnoozeCancel},
    {"POST", "/api/test-mute", &Server::handleTestMute},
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
  ServeStatic(web_, req, res);
}

void Server::handleStatus(Request&, Response& res) { writeJSON(res, 200, sch_.CurrentStatus()); }

namespace {

// The answer of /api/version: {"version":"1.0.0"}.
struct VersionObject {
  std::string_view version;
};

void WriteJson(base::JsonWriter& w, const VersionObject& v) {
  base::WriteFields(w, v, std::tuple{base::JsonField{"version", &VersionObject::version}});
}

}  // namespace

void Server::handleVersion(Request&, Response& res) { writeJSON(res, 200, VersionObject{base::kVersion}); }

void Server::handleTomorrow(Request&, Response& res) { writeJSON(res, 200, sch_.Tomorrow()); }

void Server::handleGetSettings(Request&, Response& res) { writeJSON(res, 200, st_.Settings()); }

void Server::handleRegions(Request&, Response& res) { writeJSON(res, 200, timings::Regions); }

void Server::handleLog(Request&, Response& res) { writeJSON(res, 200, NullIfEmpty(st_.Events(200))); }

namespace {

struct SnoozeBody {
  int64_t minutes = 0;
};

void ReadJson(const base::Json& j, SnoozeBody& b, base::JsonReader& r) {
  base::ReadFields(j, b, std::tuple{base::JsonField{"minutes", &SnoozeBody::minutes}}, r);
}

}  // namespace

void Server::handleSnooze(Request& req, Response& res) {
  SnoozeBody body;
  if (!ReadJsonBody(req, body) || body.minutes < 1 || body.minutes > 1440) {
    return writeErr(res, 400, "minutes must be 1–1440");
  }
  sch_.Snooze(std::chrono::minutes(body.minutes));
  writeOk(res);
}

void Server::handleSnoozeCancel(Request&, Response& res) {
  sch_.CancelSnooze();
  writeOk(res);
}

void Server::handleTestMute(Request&, Response& res) {
  sch_.TestMute();
  st_.Log("test", "test mute cycle started from dashboard");
  writeOk(res);
}

}  // namespace dormel::server
