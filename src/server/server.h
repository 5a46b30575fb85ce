#pragma once

// The server module: the dashboard's HTTP API (Server and its route table, here), the request
// guard, the listener and the dashboard's compiled-in files.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "autostart/autostart.h"
#include "base/error.h"
#include "base/json_write.h"
#include "base/time.h"
#include "scheduler/controls.h"
#include "server/guard.h"
#include "server/http.h"
#include "server/web.h"
#include "store/store.h"
#include "timings/model.h"

namespace dormel::server {

// What the user can do about a refused upload: a stable code and the values its words need.
struct UploadHint {
  std::string code;
  std::vector<std::string> values;
};

// {"code":…,"values":[…]}
void WriteJson(base::JsonWriter& w, const UploadHint& h);

// What the handlers reach of the platform and of the importer.
struct Hooks {
  std::function<base::Result<bool>(bool wanted)> reconcile;  // the start-with-the-session entry
  const autostart::Messages* messages = nullptr;             // the words of its events
  std::function<base::Result<timings::MonthTable>(std::string_view fileName, std::string_view regionId,
                                                  std::string_view content)>
      parseUpload;
  // For a file that parseUpload refused: what to do about it, when there is something to say.
  std::function<std::optional<UploadHint>(std::string_view fileName, std::string_view content)> refusalHint;
  // A month table as a CSV file that parseUpload reads back but refuses as a sample.
  std::function<std::string(const timings::MonthTable&)> sampleCsv;
};

// The local HTTP API and the dashboard's files. Handlers keep nothing between requests; the one
// lock of their own, `uploads_`, lets one upload at a time through the importer and the archive.
class Server {
 public:
  Server(store::Store& st, scheduler::Controls& sch, const WebTree& web, Hooks hooks)
      : st_(st), sch_(sch), web_(web), hooks_(std::move(hooks)) {}

  // The routing handler: exact paths for the API, HEAD on every GET route, the static files
  // for everything else.
  HandlerFunc Handler();

  void Route(Request& req, Response& res);

  // The routes that read a JSON body, each held to kMaxJsonBodyBytes.
  static std::vector<BodyCap> BodyCaps();

 private:
  void HandleStatus(Request& req, Response& res);
  void HandleVersion(Request& req, Response& res);
  void HandleTomorrow(Request& req, Response& res);
  void HandleGetSettings(Request& req, Response& res);
  void HandleSettingsDefaults(Request& req, Response& res);
  void HandleSaveSettings(Request& req, Response& res);
  void HandleRegions(Request& req, Response& res);
  void HandlePlaces(Request& req, Response& res);
  void HandlePlace(Request& req, Response& res);
  void HandleMonths(Request& req, Response& res);
  void HandleVerify(Request& req, Response& res);
  void HandleLog(Request& req, Response& res);
  void HandleUpload(Request& req, Response& res);
  void HandleSampleCsv(Request& req, Response& res);
  void HandleSnooze(Request& req, Response& res);
  void HandleSnoozeCancel(Request& req, Response& res);
  void HandleTestMute(Request& req, Response& res);
  void HandleUnmuteNow(Request& req, Response& res);
  void HandleMuteNow(Request& req, Response& res);
  void HandleSkipNext(Request& req, Response& res);
  void HandleSkipCancel(Request& req, Response& res);

  struct RouteEntry {
    std::string_view method;
    std::string_view path;
    void (Server::*handle)(Request&, Response&);
    bool jsonBody = false;  // reads its body as JSON
  };
  static const RouteEntry kRoutes[];

  store::Store& st_;
  scheduler::Controls& sch_;
  const WebTree& web_;
  Hooks hooks_;
  // Uploads are taken one at a time: each holds up to 16 MiB of file and the importer's working
  // memory, so that many at once cost no more than one.
  std::mutex uploads_;
};

}  // namespace dormel::server
