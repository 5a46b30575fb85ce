#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/json_write.h"
#include "base/version.h"
#include "ingest/ingest.h"
#include "server/server.h"
#include "support/temp_dir.h"
#include "timings/calc.h"
#include "timings/practice.h"
#include "timings/zone.h"

namespace dormel::server {
namespace {

using namespace std::chrono_literals;

// The scheduler as the API sees it, recording the calls.
class FakeScheduling : public scheduler::Controls {
 public:
  scheduler::Status CurrentStatus() override {
    calls.push_back("CurrentStatus");
    return status;
  }
  void Snooze(base::Nanos span) override { calls.push_back(fmt::format("Snooze({}m)", span / 1min)); }
  void CancelSnooze() override { calls.push_back("CancelSnooze"); }
  void TestMute() override { calls.push_back("TestMute"); }
  base::Result<void> UnmuteNow() override {
    calls.push_back("UnmuteNow");
    return refusal.empty() ? base::Ok() : base::Fail(refusal);
  }
  base::Result<void> MuteNow() override {
    calls.push_back("MuteNow");
    return refusal.empty() ? base::Ok() : base::Fail(refusal);
  }
  base::Result<scheduler::WindowInfo> SkipNext() override {
    calls.push_back("SkipNext");
    if (!refusal.empty()) return base::Fail(refusal);
    return scheduler::WindowInfo{"asr", {}, {}, {}};
  }
  base::Result<void> SkipWindow(const scheduler::WindowInfo& w) override {
    calls.push_back("SkipWindow(" + w.prayer + ")");
    return refusal.empty() ? base::Ok() : base::Fail(refusal);
  }
  void CancelSkip() override { calls.push_back("CancelSkip"); }
  scheduler::DayPlan Tomorrow() override {
    calls.push_back("Tomorrow");
    return tomorrow;
  }

  scheduler::Status status;
  scheduler::DayPlan tomorrow;
  std::vector<std::string> calls;
  std::string refusal;  // what UnmuteNow, MuteNow and SkipNext answer; empty: they succeed
};

const unsigned char kPage[] = "<html>dashboard</html>";
const unsigned char kScript[] = "// app";
const EmbeddedFile kFiles[] = {{"index.html", kPage, sizeof kPage - 1}, {"app.js", kScript, sizeof kScript - 1}};

const autostart::Messages kWords{"setup failed: {}", "created", "removed", "update failed: {}", "enabled", "disabled"};

struct Answer {
  unsigned status;
  std::string type;
  std::string body;
  Headers headers;
};

class ApiTest : public ::testing::Test {
 protected:
  ApiTest() : web_(*WebTree::Open(kFiles)) {
    auto st = store::Store::Open(dir_.File("data"));
    st_ = std::move(*st);
    Hooks hooks;
    hooks.reconcile = [this](bool wanted) -> base::Result<bool> {
      reconciled_.push_back(wanted);
      return reconcileResult_;
    };
    hooks.messages = &kWords;
    hooks.parseUpload = [this](std::string_view name, std::string_view region, std::string_view content) {
      parsed_.push_back(fmt::format("{} {} {}", name, region, content.size()));
      return ingest::ParseUpload(name, region, content);
    };
    hooks.refusalHint = [](std::string_view name, std::string_view content) -> std::optional<UploadHint> {
      auto hint = ingest::RefusalHint(name, content);
      if (!hint) return std::nullopt;
      return UploadHint{hint->code, hint->values};
    };
    hooks.sampleCsv = ingest::SampleCsv;
    server_ = std::make_unique<Server>(*st_, sch_, web_, hooks);
  }

  Answer Call(const std::string& method, const std::string& target, const std::string& body = "",
              Headers headers = {}) {
    Request req;
    req.method = method;
    size_t q = target.find('?');
    req.path = target.substr(0, q);
    if (q != std::string::npos) req.query = target.substr(q + 1);
    req.headers = std::move(headers);
    StringBody b(body);
    req.body = &b;
    Response res;
    server_->Handler()(req, res);
    return {res.status, res.contentType, res.body, res.headers};
  }

  // The events of the log, oldest first, as "kind: message".
  std::vector<std::string> Events() {
    std::vector<std::string> out;
    auto events = st_->Events(1000);
    for (auto it = events.rbegin(); it != events.rend(); ++it) out.push_back(it->kind + ": " + it->msg);
    return out;
  }

  testing::TempDir dir_;
  std::unique_ptr<store::Store> st_;
  FakeScheduling sch_;
  WebTree web_;
  std::vector<bool> reconciled_;
  base::Result<bool> reconcileResult_ = false;
  std::vector<std::string> parsed_;
  std::unique_ptr<Server> server_;
};

constexpr const char* kJson = "application/json";
constexpr const char* kText = "text/plain; charset=utf-8";
constexpr const char* kOk = "{\"ok\":true}\n";

TEST_F(ApiTest, RouteTable) {
  struct Case {
    std::string method, path;
    unsigned status;
    std::string type;
  };
  const std::vector<Case> cases = {
      {"GET", "/api/status", 200, kJson},
      {"HEAD", "/api/status", 200, kJson},
      {"GET", "/api/version", 200, kJson},
      {"POST", "/api/version", 404, kText},
      {"GET", "/api/tomorrow", 200, kJson},
      {"POST", "/api/tomorrow", 404, kText},
      {"GET", "/api/settings", 200, kJson},
      {"GET", "/api/settings/defaults", 200, kJson},
      {"POST", "/api/settings/defaults", 404, kText},
      {"HEAD", "/api/regions", 200, kJson},
      {"GET", "/api/months", 200, kJson},
      {"GET", "/api/verify", 200, kJson},
      {"GET", "/api/log?x=1", 200, kJson},
      {"POST", "/api/snooze/cancel", 200, kJson},
      {"POST", "/api/test-mute", 200, kJson},
      {"GET", "/", 200, "text/html; charset=utf-8"},
      {"GET", "/app.js", 200, "text/javascript; charset=utf-8"},
      {"GET", "/api/upload", 404, kText},
      {"GET", "/api/sample.csv", 200, "text/csv; charset=utf-8"},
      {"HEAD", "/api/sample.csv", 200, "text/csv; charset=utf-8"},
      {"POST", "/api/sample.csv", 404, kText},
      {"DELETE", "/api/settings", 404, kText},
      {"GET", "/api/nothing", 404, kText},
      {"GET", "/api/status/", 404, kText},
      {"POST", "/api/status", 404, kText},
      {"get", "/api/status", 404, kText},
      {"PUT", "/api/snooze", 404, kText},
      {"GET", "/api/snooze/cancel", 404, kText},
      {"HEAD", "/api/test-mute", 404, kText},
      {"GET", "/donate/c9.jpeg", 404, kText},
  };
  for (const auto& c : cases) {
    Answer a = Call(c.method, c.path);
    EXPECT_EQ(a.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(a.type, c.type) << c.method << " " << c.path;
    if (c.status == 404) {
      EXPECT_EQ(a.body, "404 page not found\n");
    }
  }
}

TEST(BodyCaps, TheRoutesThatReadJson) {
  std::vector<std::string> got;
  for (const auto& c : Server::BodyCaps()) got.push_back(fmt::format("{} {} {}", c.method, c.path, c.maxBody));
  EXPECT_EQ(got, (std::vector<std::string>{"POST /api/settings 65536", "POST /api/snooze 65536"}));
}

TEST_F(ApiTest, StatusIsTheSchedulersRecord) {
  sch_.status.region = "qa-doha";
  sch_.status.warnings = std::vector<std::string>{"<careful>"};
  Answer a = Call("GET", "/api/status");
  EXPECT_EQ(a.body, base::ToJsonLine(sch_.status));
  EXPECT_NE(a.body.find(R"("warnings":["\u003ccareful\u003e"])"), std::string::npos);
  EXPECT_EQ(sch_.calls, std::vector<std::string>{"CurrentStatus"});
}

TEST_F(ApiTest, VersionIsTheBuildsAndAsksNothingElse) {
  Answer a = Call("GET", "/api/version");
  EXPECT_EQ(a.body, fmt::format("{{\"version\":\"{}\"}}\n", base::kVersion));
  EXPECT_TRUE(sch_.calls.empty());
}

TEST_F(ApiTest, TomorrowIsTheSchedulersPlan) {
  sch_.tomorrow.date = "2025-05-15";
  sch_.tomorrow.source = "calculated";
  Answer a = Call("GET", "/api/tomorrow");
  EXPECT_EQ(a.body,
            "{\"date\":\"2025-05-15\",\"source\":\"calculated\",\"sourceNote\":\"\",\"sourceNoteCode\":\"\","
            "\"sourceNoteValues\":[],\"times\":null,"
            "\"windows\":null,\"isFriday\":false}\n");
  EXPECT_EQ(sch_.calls, std::vector<std::string>{"Tomorrow"});
}

TEST_F(ApiTest, SettingsDefaults) {
  const std::string defaults =
      R"({"rev":2,"regionId":"ae-dubai","leadMinutes":1,"fadeSeconds":5,"durations":{"asr":3,"dhuhr":3,"fajr":3,"isha":3,"maghrib":3},"jumuahMinutes":30,"fallbackCalc":true,"theme":"night","autostart":true,"headsUpMinutes":1,"calls":"leaveAlone","placeId":"","place":null,"placeConfirmed":true,"adjustMinutes":{"asr":0,"dhuhr":0,"fajr":0,"isha":0,"maghrib":0},"hijriAdjustDays":0})"
      "\n";
  // Without a settings file the program reads a first start's: the defaults with the zone's place proposed.
  EXPECT_EQ(Call("GET", "/api/settings").body, base::ToJsonLine(store::FirstStartSettings(timings::SystemZone())));
  EXPECT_EQ(Call("GET", "/api/settings/defaults").body, defaults);
  // The defaults stay the defaults whatever has been saved since, and asking for them saves nothing.
  ASSERT_EQ(Call("POST", "/api/settings", R"({"regionId":"qa-doha","leadMinutes":9,"jumuahMinutes":45})").status, 200u);
  EXPECT_EQ(Call("GET", "/api/settings/defaults").body, defaults);
  EXPECT_NE(Call("GET", "/api/settings").body, defaults);
  EXPECT_TRUE(sch_.calls.empty());
}

TEST_F(ApiTest, Regions) {
  std::string body = Call("GET", "/api/regions").body;
  EXPECT_TRUE(body.starts_with(
      R"([{"id":"ae-dubai","name":"Dubai","country":"UAE","lat":25.2048,"lng":55.2708,"tzOffset":4,"fajrAngle":18.2,"ishaAngle":18.2,"ishaMinutes":0},)"))
      << body;
  EXPECT_NE(
      body.find(
          R"("name":"Kuwait City","country":"Kuwait","lat":29.3759,"lng":47.9774,"tzOffset":3,"fajrAngle":18,"ishaAngle":17.5,)"),
      std::string::npos);
  EXPECT_TRUE(body.ends_with("\"ishaMinutes\":0}]\n"));
  EXPECT_NE(body.rfind("lb-beirut"), std::string::npos);
  EXPECT_GT(body.rfind("lb-beirut"), body.rfind("jo-amman"));
}

TEST_F(ApiTest, LogIsNullUntilSomethingIsLogged) {
  EXPECT_EQ(Call("GET", "/api/log").body, "null\n");
  st_->Log("warn", "first");
  st_->Log("settings", "a <b> & c");
  std::string body = Call("GET", "/api/log").body;
  EXPECT_NE(body.find(R"("kind":"settings","msg":"a \u003cb\u003e \u0026 c","code":"","values":[]},{)"),
            std::string::npos)
      << body;
  EXPECT_LT(body.find("a \\u003cb"), body.find("first"));
}

TEST_F(ApiTest, SnoozeBounds) {
  struct Case {
    std::string body;
    std::string want;  // the scheduler call, or "" for the 400
  };
  const std::vector<Case> cases = {
      {R"({"minutes":1})", "Snooze(1m)"},
      {R"({"minutes":1440})", "Snooze(1440m)"},
      {R"({"Minutes":30})", "Snooze(30m)"},
      {R"({"minutes":30,"extra":[1,2]})", "Snooze(30m)"},
      {R"({"minutes":30} trailing text)", "Snooze(30m)"},
      {R"({"minutes":0})", ""},
      {R"({"minutes":1441})", ""},
      {R"({"minutes":-5})", ""},
      {R"({"minutes":30.5})", ""},
      {R"({"minutes":"30"})", ""},
      {R"({})", ""},
      {"", ""},
      {"not json", ""},
      {"[30]", ""},
  };
  for (const auto& c : cases) {
    sch_.calls.clear();
    Answer a = Call("POST", "/api/snooze", c.body);
    if (c.want.empty()) {
      EXPECT_EQ(a.status, 400u) << c.body;
      EXPECT_EQ(a.body, "{\"error\":\"minutes must be 1–1440\"}\n") << c.body;
      EXPECT_TRUE(sch_.calls.empty()) << c.body;
    } else {
      EXPECT_EQ(a.status, 200u) << c.body;
      EXPECT_EQ(a.body, kOk);
      EXPECT_EQ(sch_.calls, std::vector<std::string>{c.want}) << c.body;
    }
  }
}

TEST_F(ApiTest, CancelAndTestAnswerOkWhateverTheBody) {
  for (std::string body : {"", "{}", "garbage", R"({"minutes":5})"}) {
    EXPECT_EQ(Call("POST", "/api/snooze/cancel", body).body, kOk);
    EXPECT_EQ(Call("POST", "/api/test-mute", body).body, kOk);
  }
  EXPECT_EQ(sch_.calls.size(), 8u);
  EXPECT_EQ(sch_.calls[0], "CancelSnooze");
  EXPECT_EQ(sch_.calls[1], "TestMute");
  auto events = Events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0], "test: test mute cycle started from dashboard");
}

TEST_F(ApiTest, TheUsersActionsAnswerOkOrSayWhyNot) {
  struct Case {
    std::string path, call, refusal;
    unsigned status;
    std::string body;
  };
  const std::string skipped = R"({"ok":true,"skipping":{"prayer":"asr",)";
  const std::vector<Case> cases = {
      {"/api/unmute-now", "UnmuteNow", "", 200, kOk},
      {"/api/unmute-now", "UnmuteNow", "nothing is muted", 409, "{\"error\":\"nothing is muted\"}\n"},
      {"/api/mute-now", "MuteNow", "", 200, kOk},
      {"/api/mute-now", "MuteNow", "no prayer window is in force", 409,
       "{\"error\":\"no prayer window is in force\"}\n"},
      {"/api/skip-next", "SkipNext", "", 200, skipped},
      {"/api/skip-next", "SkipNext", "no prayer times are known", 409, "{\"error\":\"no prayer times are known\"}\n"},
      {"/api/skip-next/cancel", "CancelSkip", "", 200, kOk},
  };
  for (const auto& c : cases) {
    sch_.calls.clear();
    sch_.refusal = c.refusal;
    Answer a = Call("POST", c.path, "ignored");
    EXPECT_EQ(a.status, c.status) << c.path;
    EXPECT_EQ(a.type, kJson) << c.path;
    EXPECT_TRUE(a.body.starts_with(c.body)) << c.path << " -> " << a.body;
    EXPECT_EQ(sch_.calls, std::vector<std::string>{c.call}) << c.path;
    EXPECT_EQ(Call("GET", c.path).status, 404u) << c.path;
  }
}

TEST_F(ApiTest, SettingsRefusals) {
  struct Case {
    std::string body;
    std::string message;
  };
  const std::string ok = R"("regionId":"ae-dubai","jumuahMinutes":30)";
  const std::vector<Case> cases = {
      {"{}", R"(unknown region \"\")"},
      {R"({"regionId":"AE-DUBAI","jumuahMinutes":30})", R"(unknown region \"AE-DUBAI\")"},
      {R"({"regionId":"ae-dubai"})", "Jumu'ah duration must be 1–120 minutes"},
      {"{" + ok + R"(,"leadMinutes":-1})", "lead minutes must be 0–15"},
      {"{" + ok + R"(,"leadMinutes":16})", "lead minutes must be 0–15"},
      {"{" + ok + R"(,"fadeSeconds":31})", "fade seconds must be 0–30"},
      {"{" + ok + R"(,"fadeSeconds":-1})", "fade seconds must be 0–30"},
      {R"({"regionId":"ae-dubai","jumuahMinutes":0})", "Jumu'ah duration must be 1–120 minutes"},
      {R"({"regionId":"ae-dubai","jumuahMinutes":121})", "Jumu'ah duration must be 1–120 minutes"},
      {"{" + ok + R"(,"durations":{"fajr":0}})", "fajr duration must be 1–60 minutes"},
      {"{" + ok + R"(,"durations":{"isha":61}})", "isha duration must be 1–60 minutes"},
      {"{" + ok + R"(,"durations":{"sunrise":10}})",
       R"(unknown prayer \"sunrise\" in durations (use fajr, dhuhr, asr, maghrib or isha))"},
      {"{" + ok + R"(,"durations":{"fajr":3,"Fajr":3}})", R"(unknown prayer \"Fajr\" in durations)"},
      {"{" + ok + R"(,"durations":{"test":3}})", R"(unknown prayer \"test\" in durations)"},
      {"{" + ok + R"(,"headsUpMinutes":11})", "heads-up minutes must be 0–10 (0: no heads-up)"},
      {"{" + ok + R"(,"headsUpMinutes":-1})", "heads-up minutes must be 0–10 (0: no heads-up)"},
      {"{" + ok + R"(,"calls":"sometimes"})", R"(calls must be \"leaveAlone\" or \"muteAnyway\")"},
      {"{" + ok + R"(,"calls":""})", R"(calls must be \"leaveAlone\" or \"muteAnyway\")"},
      {"{" + ok + R"(,"theme":"Night"})", R"(unknown theme \"Night\")"},
      {"{" + ok + R"(,"placeId":"sa-0"})", R"(unknown place \"sa-0\")"},
      {"{" + ok + R"(,"placeId":"SA-104515"})", R"(unknown place \"SA-104515\")"},
      {"{" + ok + R"(,"place":{"name":"Paris","lat":48.8566,"lon":2.3522}})",
       "the place at 48.8566, 2.3522 is not in the UAE, Saudi Arabia, Qatar, Kuwait, Bahrain, Oman, Egypt, Jordan or "
       "Lebanon"},
      {"{" + ok + R"(,"place":{"name":"Basra","lat":30.5085,"lon":47.7804}})", "the place at 30.5085, 47.7804 is not"},
      {"{" + ok + R"(,"place":{"name":" \u200f ","lat":21.4,"lon":39.8}})", "a place entered by hand needs a name"},
      {"{" + ok + R"(,"place":{"name":"Home","lat":91,"lon":39.8}})", "latitude must be -90–90"},
      {"{" + ok + R"(,"place":{"name":"Home","lat":21.4,"lon":-181}})", "longitude must be -180–180"},
      {"{" + ok + R"(,"adjustMinutes":{"isha":16}})", "isha adjustment must be -15–15 minutes"},
      {"{" + ok + R"(,"adjustMinutes":{"fajr":-16}})", "fajr adjustment must be -15–15 minutes"},
      {"{" + ok + R"(,"adjustMinutes":{"sunrise":1}})", R"(unknown prayer \"sunrise\" in adjustMinutes)"},
      {"{" + ok + R"(,"hijriAdjustDays":3})", "Hijri date adjustment must be -2–2 days"},
      {"{" + ok + R"(,"hijriAdjustDays":-3})", "Hijri date adjustment must be -2–2 days"},
      {"{" + ok + R"(,"theme":"sepia"})", R"(unknown theme \"sepia\")"},
      {R"({"regionId":"ae-dubai","jumuahMinutes":30,"leadMinutes":"5"})", "invalid settings payload: "},
      {R"({"regionId":"ae-dubai","jumuahMinutes":30,"fadeSeconds":2.5})", "invalid settings payload: "},
      {R"({"regionId":"ae-dubai","jumuahMinutes":30,"durations":[1]})", "invalid settings payload: "},
      {"", "invalid settings payload: "},
      {"{", "invalid settings payload: "},
  };
  for (const auto& c : cases) {
    Answer a = Call("POST", "/api/settings", c.body);
    EXPECT_EQ(a.status, 400u) << c.body;
    EXPECT_EQ(a.type, kJson);
    EXPECT_TRUE(a.body.starts_with("{\"error\":\"" + c.message)) << c.body << " -> " << a.body;
  }
  EXPECT_FALSE(dir_.Exists("data/settings.json"));
  EXPECT_TRUE(reconciled_.empty());
  EXPECT_TRUE(Events().empty());
}

TEST_F(ApiTest, SettingsSavedAsSent) {
  struct Case {
    std::string body;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {R"({"regionId":"qa-doha","jumuahMinutes":30})",
       R"({"rev":2,"regionId":"qa-doha","leadMinutes":0,"fadeSeconds":0,"durations":null,"jumuahMinutes":30,"fallbackCalc":false,"theme":"night","autostart":false,"headsUpMinutes":1,"calls":"leaveAlone","placeId":"","place":null,"placeConfirmed":true,"adjustMinutes":null,"hijriAdjustDays":0})"},
      {R"({"rev":7,"regionId":"ae-dubai","leadMinutes":15,"fadeSeconds":30,"durations":{"maghrib":10},"jumuahMinutes":120,"fallbackCalc":true,"theme":"pearl","autostart":true,"volume":5,"headsUpMinutes":10,"calls":"muteAnyway"})",
       R"({"rev":2,"regionId":"ae-dubai","leadMinutes":15,"fadeSeconds":30,"durations":{"maghrib":10},"jumuahMinutes":120,"fallbackCalc":true,"theme":"pearl","autostart":true,"headsUpMinutes":10,"calls":"muteAnyway","placeId":"","place":null,"placeConfirmed":true,"adjustMinutes":null,"hijriAdjustDays":0})"},
      {R"({"REGIONID":"eg-cairo","jumuahMinutes":1,"durations":{"fajr":60},"theme":""})",
       R"({"rev":2,"regionId":"eg-cairo","leadMinutes":0,"fadeSeconds":0,"durations":{"fajr":60},"jumuahMinutes":1,"fallbackCalc":false,"theme":"night","autostart":false,"headsUpMinutes":1,"calls":"leaveAlone","placeId":"","place":null,"placeConfirmed":true,"adjustMinutes":null,"hijriAdjustDays":0})"},
  };
  for (const auto& c : cases) {
    Answer a = Call("POST", "/api/settings", c.body);
    EXPECT_EQ(a.status, 200u) << c.body;
    EXPECT_EQ(a.body, c.answer + "\n");
  }
  // A later read fills the defaults in over what was saved.
  EXPECT_EQ(
      Call("GET", "/api/settings").body,
      R"({"rev":2,"regionId":"eg-cairo","leadMinutes":0,"fadeSeconds":0,"durations":{"asr":3,"dhuhr":3,"fajr":60,"isha":3,"maghrib":3},"jumuahMinutes":1,"fallbackCalc":false,"theme":"night","autostart":false,"headsUpMinutes":1,"calls":"leaveAlone","placeId":"","place":null,"placeConfirmed":true,"adjustMinutes":{"asr":0,"dhuhr":0,"fajr":0,"isha":0,"maghrib":0},"hijriAdjustDays":0})"
      "\n");
  EXPECT_EQ(reconciled_, (std::vector<bool>{false, true, false}));
}

TEST_F(ApiTest, SettingsEventsFollowTheEntry) {
  struct Case {
    bool autostart;
    base::Result<bool> reconcile;
    std::string event;  // before "settings updated", or ""
  };
  const std::vector<Case> cases = {
      {true, true, "settings: enabled"},
      {true, false, ""},
      {false, true, "settings: disabled"},
      {false, false, ""},
      {true, base::Result<bool>(std::unexpect, base::MakeError("file does not exist")),
       "warn: update failed: file does not exist"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(dir_.File("data/events.log"));
    reconcileResult_ = c.reconcile;
    Answer a = Call("POST", "/api/settings",
                    fmt::format(R"({{"regionId":"om-muscat","jumuahMinutes":30,"autostart":{}}})", c.autostart));
    EXPECT_EQ(a.status, 200u);
    std::vector<std::string> want;
    if (!c.event.empty()) want.push_back(c.event);
    want.push_back("settings: settings updated (region=om-muscat)");
    EXPECT_EQ(Events(), want);
  }
}

TEST_F(ApiTest, SettingsThatCannotBeSavedAre500) {
  std::filesystem::create_directories(dir_.File("data/settings.json.tmp/blocked"));
  Answer a = Call("POST", "/api/settings", R"({"regionId":"ae-dubai","jumuahMinutes":30})");
  EXPECT_EQ(a.status, 500u);
  EXPECT_TRUE(a.body.starts_with("{\"error\":\"could not save settings: ")) << a.body;
  EXPECT_TRUE(reconciled_.empty());
  auto events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].starts_with("error: settings.json could not be saved: open ")) << events[0];
  EXPECT_FALSE(dir_.Exists("data/settings.json"));
}

const std::string kBoundary = "----dormelTest";

std::string Multipart(const std::vector<std::pair<std::string, std::string>>& parts) {
  std::string out;
  for (const auto& [disposition, content] : parts) {
    out += "--" + kBoundary + "\r\nContent-Disposition: form-data; " + disposition + "\r\n\r\n" + content + "\r\n";
  }
  return out + "--" + kBoundary + "--\r\n";
}

Headers FormType() { return {{"Content-Type", "multipart/form-data; boundary=" + kBoundary}}; }

const std::string kMarch =
    "Date,Fajr,Shurooq,Dhuhr,Asr,Maghrib,Isha\n"
    "2025-03-01,5:28,6:41,12:33,3:53,6:21,7:35\n"
    "2025-03-02,5:27,6:40,12:33,3:53,6:22,7:36\n";

// The days of March 2025 that kMarch lacks.
const std::string kMarchMissing = "3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31";

TEST_F(ApiTest, UploadRefusals) {
  struct Case {
    std::string name;
    Headers headers;
    std::string body;
    unsigned status;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"not multipart",
       {{"Content-Type", "text/csv"}},
       kMarch,
       400,
       "invalid upload: request Content-Type isn't multipart/form-data"},
      {"no content type", {}, kMarch, 400, "invalid upload: request Content-Type isn't multipart/form-data"},
      {"cut short", FormType(), "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"file\"", 400,
       "invalid upload: multipart: unexpected end of body"},
      {"no file", FormType(), Multipart({{R"(name="region")", "ae-dubai"}}), 400, "no file in upload"},
      {"file as text", FormType(), Multipart({{R"(name="file")", kMarch}}), 400, "no file in upload"},
      {"other field", FormType(), Multipart({{R"(name="upload"; filename="m.csv")", kMarch}}), 400,
       "no file in upload"},
      {"unknown region", FormType(),
       Multipart({{R"(name="region")", "xx-nowhere"}, {R"(name="file"; filename="m.csv")", kMarch}}), 400,
       R"(unknown region \"xx-nowhere\")"},
  };
  for (const auto& c : cases) {
    Answer a = Call("POST", "/api/upload", c.body, c.headers);
    EXPECT_EQ(a.status, c.status) << c.name;
    EXPECT_EQ(a.body, "{\"error\":\"" + c.error + "\"}\n") << c.name;
  }
  EXPECT_TRUE(parsed_.empty());
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(Call("GET", "/api/months").body, "null\n");
}

TEST_F(ApiTest, RejectedFileIs422AndLogged) {
  Answer a =
      Call("POST", "/api/upload", Multipart({{R"(name="file"; filename="C:\fakepath\notes.txt")", "x"}}), FormType());
  EXPECT_EQ(a.status, 422u);
  EXPECT_EQ(
      a.body,
      R"j({"error":"unsupported file type \"notes.txt\" (use .csv or .xlsx)","reason":{"code":"fileType","values":["\"notes.txt\""]}})j"
      "\n");
  EXPECT_EQ(Events(),
            std::vector<std::string>{
                R"j(error: upload "notes.txt" rejected: unsupported file type "notes.txt" (use .csv or .xlsx))j"});
}

TEST_F(ApiTest, UploadFilesVersionsUnderTheChosenRegion) {
  struct Case {
    std::string target;
    std::vector<std::pair<std::string, std::string>> parts;
    std::string region;
  };
  const std::string file = R"(name="file"; filename="march.csv")";
  const std::vector<Case> cases = {
      {"/api/upload", {{file, kMarch}}, "ae-dubai"},  // the settings' region
      {"/api/upload", {{R"(name="region")", "qa-doha"}, {file, kMarch}}, "qa-doha"},
      {"/api/upload?region=eg-cairo", {{file, kMarch}}, "eg-cairo"},
      {"/api/upload?region=eg-cairo", {{R"(name="region")", "jo-amman"}, {file, kMarch}}, "jo-amman"},
      {"/api/upload?region=eg-cairo", {{R"(name="region")", ""}, {file, kMarch}}, "ae-dubai"},
      {"/api/upload", {{file, kMarch}}, "ae-dubai"},
  };
  for (const auto& c : cases) {
    Answer a = Call("POST", c.target, Multipart(c.parts), FormType());
    EXPECT_EQ(a.status, 200u) << c.target;
    EXPECT_EQ(parsed_.back(), "march.csv " + c.region + " " + std::to_string(kMarch.size()));
  }
  auto months = st_->Months();
  ASSERT_EQ(months.size(), 6u);
  std::string checksum = months[0].checksum;
  std::string body = Call("POST", "/api/upload", Multipart({{file, kMarch}}), FormType()).body;
  EXPECT_EQ(body, fmt::format(R"({{"checksum":"{}","days":2,"month":3,"version":4,"year":2025,"missingDays":[{}]}})"
                              "\n",
                              checksum, kMarchMissing));
  EXPECT_EQ(Events().back(),
            fmt::format("upload: official table 2025-03 v4 for ae-dubai (2 days, march.csv, sha {})", checksum));

  std::string list = Call("GET", "/api/months").body;
  EXPECT_TRUE(list.starts_with(fmt::format(
      R"([{{"region":"ae-dubai","year":2025,"month":3,"version":4,"source":"official-upload","sourceNote":"march.csv","checksum":"{}","uploadedAt":")",
      checksum)))
      << list;
  EXPECT_NE(list.find(fmt::format(
                R"(","dayCount":2,"missingDays":[{}]}},{{"region":"ae-dubai","year":2025,"month":3,"version":3,)",
                kMarchMissing)),
            std::string::npos);
}

// A December 2026 table of the given days, as CSV.
std::string DecemberCsv(const std::vector<int64_t>& days) {
  std::string csv = "date,fajr,sunrise,dhuhr,asr,maghrib,isha\n";
  for (int64_t d : days) csv += fmt::format("2026-12-{:02d},05:30,06:50,12:10,15:10,17:30,18:50\n", d);
  return csv;
}

std::vector<int64_t> DaysExcept(int64_t last, const std::vector<int64_t>& left) {
  std::vector<int64_t> days;
  for (int64_t d = 1; d <= last; ++d) {
    if (std::find(left.begin(), left.end(), d) == left.end()) days.push_back(d);
  }
  return days;
}

TEST_F(ApiTest, UploadAnswerAndMonthListNameTheMissingDays) {
  struct Case {
    std::vector<int64_t> days;
    std::string missing;
  };
  const std::vector<Case> cases = {
      {DaysExcept(31, {20}), "[20]"},
      {DaysExcept(31, {}), "[]"},
      {DaysExcept(30, {1, 2}), "[1,2,31]"},
  };
  for (const auto& c : cases) {
    Answer a = Call("POST", "/api/upload",
                    Multipart({{R"(name="file"; filename="december.csv")", DecemberCsv(c.days)}}), FormType());
    ASSERT_EQ(a.status, 200u) << a.body;
    EXPECT_TRUE(a.body.ends_with(fmt::format(R"("days":{},"month":12,"version":{},"year":2026,"missingDays":{}}})"
                                             "\n",
                                             c.days.size(), st_->Months().size(), c.missing)))
        << a.body;
    std::string list = Call("GET", "/api/months").body;
    EXPECT_NE(list.find(fmt::format(R"("dayCount":{},"missingDays":{}}})", c.days.size(), c.missing)),
              std::string::npos)
        << list;
  }
}

TEST_F(ApiTest, RefusedUploadSaysWhatToDo) {
  struct Case {
    std::string name, fileName, content, body;
  };
  const std::string missingDate =
      R"(missing column \"date\" — expected headers: date, fajr, sunrise, dhuhr, asr, maghrib, isha)";
  const std::string reasonDate = R"("reason":{"code":"missingColumn","values":["date"]})";
  const std::vector<Case> cases = {
      {"PDF named .csv", "march.csv", "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n",
       R"({"error":")" + missingDate + R"(","hint":{"code":"notATable","values":[]},)" + reasonDate + "}"},
      {"title row", "march.csv", "Prayer times, March 2025\n" + kMarch,
       R"({"error":")" + missingDate + R"(","hint":{"code":"titleRowAboveHeader","values":["2"]},)" + reasonDate + "}"},
      {"missing column", "march.csv", "Date,Fajr,Dhuhr,Asr,Isha\n2025-03-01,5:28,12:33,3:53,7:35\n",
       R"({"error":"missing column \"maghrib\" — expected headers: date, fajr, sunrise, dhuhr, asr, maghrib, isha","hint":{"code":"missingColumn","values":["maghrib"]},"reason":{"code":"missingColumn","values":["maghrib"]}})"},
      {"bad date", "march.csv", "Date,Fajr,Dhuhr,Asr,Maghrib,Isha\nMonday,5:28,12:33,3:53,6:21,7:35\n",
       R"j({"error":"row 2: unrecognised date \"Monday\" (use YYYY-MM-DD or DD/MM/YYYY)","reason":{"code":"badDate","values":["2","Monday"]}})j"},
  };
  for (const auto& c : cases) {
    Answer a = Call("POST", "/api/upload",
                    Multipart({{fmt::format(R"(name="file"; filename="{}")", c.fileName), c.content}}), FormType());
    EXPECT_EQ(a.status, 422u) << c.name;
    EXPECT_EQ(a.body, c.body + "\n") << c.name;
  }
  EXPECT_EQ(Call("GET", "/api/months").body, "null\n");
  // The log says the same with its code: the file, then the reason's code and values.
  std::vector<store::Event> events = st_->Events(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, "uploadRejected");
  EXPECT_EQ(events[0].values, (std::vector<std::string>{"\"march.csv\"", "badDate", "2", "Monday"}));
}

TEST_F(ApiTest, SampleCsvIsThisMonthsCalculationMarkedAsASample) {
  dir_.Write("data/settings.json", R"({"regionId":"qa-doha"})");
  base::Civil today = base::ToCivil(base::Now());
  int days = base::DaysInMonth(today.year, today.month);
  Answer a = Call("GET", "/api/sample.csv");
  ASSERT_EQ(a.status, 200u) << a.body;
  EXPECT_EQ(a.type, "text/csv; charset=utf-8");
  std::string fileName = fmt::format("dormel-sample-qa-doha-{:04d}-{:02d}.csv", today.year, today.month);
  EXPECT_EQ(a.headers, (Headers{{"Content-Disposition", "attachment; filename=\"" + fileName + "\""},
                                {"Cache-Control", "no-store"}}));

  // Each day of the month, by the region's calculation, in the layout that the importer reads.
  timings::MonthTable calc = timings::PracticeMonth(*timings::RegionByID("qa-doha"), today.year, today.month);
  std::string unmarked = a.body;
  const std::string mark = "Sample: calculated by Dormel — not official";
  ASSERT_NE(unmarked.find(mark), std::string::npos) << a.body;
  unmarked.replace(unmarked.find(mark), mark.size(), "note");
  auto table = ingest::ParseUpload("plain.csv", "qa-doha", unmarked);
  ASSERT_TRUE(table.has_value()) << table.error().message;
  ASSERT_EQ(table->days->size(), static_cast<size_t>(days));
  EXPECT_EQ(*table->days, *calc.days);

  // Sent back as it came, the sample is refused and nothing is filed.
  Answer back =
      Call("POST", "/api/upload", Multipart({{R"(name="file"; filename=")" + fileName + "\"", a.body}}), FormType());
  EXPECT_EQ(back.status, 422u);
  EXPECT_EQ(
      back.body,
      R"({"error":"this is a sample table of calculated times, not an official one — upload the table published by your local religious-affairs authority","reason":{"code":"sampleTable","values":[]}})"
      "\n");
  EXPECT_EQ(Call("GET", "/api/months").body, "null\n");
}

TEST_F(ApiTest, UploadReadsTheFirst16MiBOfTheFile) {
  std::string big = kMarch + std::string((16 << 20) + 100 - kMarch.size(), '\n');
  Answer a = Call("POST", "/api/upload", Multipart({{R"(name="file"; filename="big.csv")", big}}), FormType());
  EXPECT_EQ(a.status, 200u) << a.body;
  EXPECT_EQ(parsed_, std::vector<std::string>{"big.csv ae-dubai 16777216"});
}

TEST_F(ApiTest, UploadThatCannotBeStoredIs500) {
  std::filesystem::create_directories(dir_.File("data/months.json/blocked"));
  Answer a = Call("POST", "/api/upload", Multipart({{R"(name="file"; filename="m.csv")", kMarch}}), FormType());
  EXPECT_EQ(a.status, 500u);
  EXPECT_TRUE(a.body.starts_with("{\"error\":\"could not store table: ")) << a.body;
  auto events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].starts_with("error: months.json could not be saved: rename ")) << events[0];
  EXPECT_FALSE(dir_.Exists("data/months.json.tmp"));
}

timings::MonthTable ThisMonth(int64_t days, int64_t fajrShift, const std::string& source = timings::kOfficialUpload) {
  base::Civil today = base::ToCivil(base::Now());
  auto region = *timings::RegionByID("ae-dubai");
  timings::MonthTable t = timings::PracticeMonth(region, today.year, today.month);
  for (auto it = t.days->begin(); it != t.days->end();) {
    if (it->first > days) {
      it = t.days->erase(it);
    } else {
      it->second.fajr += fajrShift;
      it->second.isha -= 2;
      ++it;
    }
  }
  t.source = source;
  return t;
}

// The day numbers of this month from `first` to its last, comma-separated.
std::string DaysFrom(int64_t first) {
  base::Civil today = base::ToCivil(base::Now());
  std::vector<std::string> days;
  for (int64_t d = first; d <= base::DaysInMonth(today.year, today.month); ++d) days.push_back(std::to_string(d));
  return fmt::format("{}", fmt::join(days, ","));
}

TEST_F(ApiTest, VerifyNeedsThisMonthsOfficialTable) {
  const std::string none =
      R"({"available":false,"note":"No official table uploaded for this month — nothing to verify against."})"
      "\n";
  EXPECT_EQ(Call("GET", "/api/verify").body, none);
  auto last = ThisMonth(28, 0);
  last.month -= 1;
  if (last.month == 0) last.month = 12, last.year -= 1;
  ASSERT_TRUE(st_->AddMonth(last));
  ASSERT_TRUE(st_->AddMonth(ThisMonth(28, 0, timings::kCalculated)));
  EXPECT_EQ(Call("GET", "/api/verify").body, none);
}

TEST_F(ApiTest, VerifyComparesDayByDay) {
  ASSERT_TRUE(st_->AddMonth(ThisMonth(31, 9)));
  ASSERT_TRUE(st_->AddMonth(ThisMonth(3, 4)));  // version 2 is the one compared
  EXPECT_EQ(Call("GET", "/api/verify").body,
            R"({"available":true,"days":[)"
            R"({"day":1,"deltas":{"asr":0,"dhuhr":0,"fajr":4,"isha":-2,"maghrib":0}},)"
            R"({"day":2,"deltas":{"asr":0,"dhuhr":0,"fajr":4,"isha":-2,"maghrib":0}},)"
            R"({"day":3,"deltas":{"asr":0,"dhuhr":0,"fajr":4,"isha":-2,"maghrib":0}}],"version":2,"missingDays":[)" +
                DaysFrom(4) + "]}\n");
}

TEST_F(ApiTest, VerifyListsTheDaysTheOfficialTableLacks) {
  timings::MonthTable t = ThisMonth(31, 0);
  t.days->erase(2);
  t.days->erase(3);
  ASSERT_TRUE(st_->AddMonth(t));
  std::string body = Call("GET", "/api/verify").body;
  EXPECT_TRUE(body.starts_with(
      R"({"available":true,"days":[{"day":1,"deltas":{"asr":0,"dhuhr":0,"fajr":0,"isha":-2,"maghrib":0}},{"day":4,)"))
      << body;
  EXPECT_TRUE(body.ends_with(R"(],"version":1,"missingDays":[2,3]})"
                             "\n"))
      << body;
}

TEST_F(ApiTest, PlacesSearchAndOnePlace) {
  struct Case {
    std::string target;
    unsigned status;
    std::string body;  // the answer's start
  };
  const std::string dubai =
      R"({"id":"ae-dubai","name":"Dubai","nameAr":"دبي","country":"ae","lat":25.2048,"lon":55.2708,"zone":"Asia/Dubai","authority":"UAE Awqaf"})";
  const std::vector<Case> cases = {
      {"/api/places", 200, "[]\n"},
      {"/api/places?q=", 200, "[]\n"},
      {"/api/places?q=%E2%80%8F+%20", 200, "[]\n"},
      {"/api/places?q=%ED%A0%80", 200, "[]\n"},  // a lone surrogate's bytes
      {"/api/places?q=" + std::string(101, 'a'), 400, R"({"error":"q must be at most 100 bytes"})"},
      {"/api/places?q=" + std::string(100, 'a'), 200, "[]\n"},
      {"/api/places?q=Makkah", 200, R"([{"id":"sa-104515","name":"Mecca","nameAr":"مكة المكرمة","country":"sa",)"},
      {"/api/places?q=%D9%85%D9%83%D9%87", 200, R"([{"id":"sa-104515",)"},  // مكه
      {"/api/places?q=dubai", 200, "[" + dubai},
      {"/api/places/ae-dubai", 200, dubai + "\n"},
      {"/api/places/sa-104515", 200, R"({"id":"sa-104515","name":"Mecca",)"},
      {"/api/places/sa-0", 404, R"({"error":"unknown place \"sa-0\""})"},
      {"/api/places/%ZZ", 404, R"({"error":"unknown place \"/api/places/%ZZ\""})"},
      {"/api/places/", 404, R"({"error":"unknown place \"\""})"},
  };
  for (const auto& c : cases) {
    Answer a = Call("GET", c.target);
    EXPECT_EQ(a.status, c.status) << c.target;
    EXPECT_EQ(a.type, kJson) << c.target;
    EXPECT_TRUE(a.body.starts_with(c.body)) << c.target << " -> " << a.body;
  }
  EXPECT_EQ(Call("HEAD", "/api/places/ae-dubai").status, 200u);
  EXPECT_EQ(Call("POST", "/api/places/ae-dubai").status, 404u);
  EXPECT_TRUE(sch_.calls.empty());
}

// Saving a place files the catalogued city of its country nearest to it as the region, so that
// readers of the region alone keep working.
TEST_F(ApiTest, SavingAPlaceSetsItsRegion) {
  struct Case {
    std::string place;  // members added to the body
    std::string placeId, regionId;
  };
  const std::vector<Case> cases = {
      {R"("placeId":"sa-109223")", "sa-109223", "sa-jeddah"},  // Medina
      {R"("placeId":"sa-110336")", "sa-110336", "sa-riyadh"},  // Dammam, whose nearest city abroad is Manama
      {R"("placeId":"ae-sharjah")", "ae-sharjah", "ae-sharjah"},
      {R"("placeId":"sa-109223","place":{"name":"Farm","lat":24.21,"lon":55.75})", "", "ae-dubai"},
  };
  for (const auto& c : cases) {
    Answer a = Call("POST", "/api/settings", R"({"regionId":"lb-beirut","jumuahMinutes":30,)" + c.place + "}");
    ASSERT_EQ(a.status, 200u) << c.place << " -> " << a.body;
    store::Settings s = st_->Settings();
    EXPECT_EQ(s.placeId, c.placeId) << c.place;
    EXPECT_EQ(s.regionId, c.regionId) << c.place;
  }
  EXPECT_EQ(st_->Settings().place->name, "Farm");
  EXPECT_EQ(Events().back(), "settings: settings updated (region=ae-dubai, place=Farm)");
}

// Tables uploaded for a place are filed under its id, and Verify and the sample follow the place.
TEST_F(ApiTest, UploadVerifyAndSampleForAPlace) {
  ASSERT_EQ(Call("POST", "/api/settings", R"({"regionId":"ae-dubai","jumuahMinutes":30,"placeId":"sa-109223"})").status,
            200u);
  const std::string file = R"(name="file"; filename="march.csv")";
  EXPECT_EQ(Call("POST", "/api/upload", Multipart({{file, kMarch}}), FormType()).status, 200u);
  EXPECT_EQ(parsed_.back(), "march.csv sa-109223 " + std::to_string(kMarch.size()));
  EXPECT_EQ(Call("POST", "/api/upload?region=sa-110336", Multipart({{file, kMarch}}), FormType()).status, 200u);
  EXPECT_EQ(parsed_.back(), "march.csv sa-110336 " + std::to_string(kMarch.size()));
  Answer refused = Call("POST", "/api/upload?region=custom", Multipart({{file, kMarch}}), FormType());
  EXPECT_EQ(refused.status, 400u);
  EXPECT_EQ(refused.body, R"({"error":"unknown region \"custom\""})"
                          "\n");

  timings::MonthTable month = ThisMonth(31, 0);
  month.region = "sa-109223";
  ASSERT_TRUE(st_->AddMonth(month));
  std::string verify = Call("GET", "/api/verify").body;
  EXPECT_TRUE(verify.starts_with(R"({"available":true,"days":[{"day":1,)")) << verify;
  Answer sample = Call("GET", "/api/sample.csv");
  EXPECT_EQ(sample.status, 200u);
  bool named = std::any_of(sample.headers.begin(), sample.headers.end(), [](const auto& h) {
    return h.second.find("dormel-sample-sa-109223-") != std::string::npos;
  });
  EXPECT_TRUE(named);
}

TEST_F(ApiTest, RoutesOnTheSettingsRegionRefuseOneTheCatalogueLacks) {
  dir_.Write("data/settings.json", R"({"regionId":"xx-hand-edited"})");
  for (const char* path : {"/api/verify", "/api/sample.csv"}) {
    Answer a = Call("GET", path);
    EXPECT_EQ(a.status, 400u) << path;
    EXPECT_EQ(a.body, R"({"error":"unknown region \"xx-hand-edited\""})"
                      "\n")
        << path;
  }
}

}  // namespace
}  // namespace dormel::server
