#include <gtest/gtest.h>

#include "base/json_write.h"
#include "store/store.h"
#include "support/temp_dir.h"
#include "timings/zone.h"

namespace dormel::store {
namespace {

using testing::TempDir;

const std::string kDefaultsJson =
    R"({"rev":2,"regionId":"ae-dubai","leadMinutes":1,"fadeSeconds":5,"durations":{"asr":3,"dhuhr":3,"fajr":3,"isha":3,"maghrib":3},"jumuahMinutes":30,"fallbackCalc":true,"theme":"night","autostart":true,"headsUpMinutes":1,"calls":"leaveAlone","placeId":"","place":null,"placeConfirmed":true,"adjustMinutes":{"asr":0,"dhuhr":0,"fajr":0,"isha":0,"maghrib":0},"hijriAdjustDays":0})";

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  s.replace(s.find(from), from.size(), to);
  return s;
}

// What each settings file reads as, written compactly for comparison.
TEST(Settings, ReadOverDefaults) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    std::string want;
  } cases[] = {
      {"missing: a first start", std::nullopt, base::ToJson(FirstStartSettings(timings::SystemZone()))},
      {"empty", "", kDefaultsJson},
      {"truncated", R"({"rev": 2, "leadMin)", kDefaultsJson},
      {"binary", "\x01\x02\xff", kDefaultsJson},
      {"old rev migrates autostart", R"({"rev": 1, "autostart": false})", kDefaultsJson},
      {"rev 0 migrates", R"({"rev": 0, "autostart": false, "leadMinutes": 4})",
       Replace(kDefaultsJson, "\"leadMinutes\":1", "\"leadMinutes\":4")},
      {"no rev keeps autostart", R"({"autostart": false})",
       Replace(kDefaultsJson, "\"autostart\":true", "\"autostart\":false")},
      {"rev 3 kept", R"({"rev": 3})", Replace(kDefaultsJson, "\"rev\":2", "\"rev\":3")},
      {"durations merge", R"({"durations": {"fajr": 10}})", Replace(kDefaultsJson, "\"fajr\":3", "\"fajr\":10")},
      {"durations null", R"({"durations": null})", kDefaultsJson},
      {"durations extra name", R"({"durations": {"sunrise": 7}})",
       Replace(kDefaultsJson, "\"maghrib\":3}", "\"maghrib\":3,\"sunrise\":7}")},
      {"empty theme", R"({"theme": ""})", kDefaultsJson},
      {"unknown theme kept", R"({"theme": "sepia"})", Replace(kDefaultsJson, "\"night\"", "\"sepia\"")},
      {"unknown member", R"({"volume": 5, "RegionID": "qa-doha"})", Replace(kDefaultsJson, "ae-dubai", "qa-doha")},
      {"wrong type keeps default, rest read", R"({"leadMinutes": "5", "fadeSeconds": 9})",
       Replace(kDefaultsJson, "\"fadeSeconds\":5", "\"fadeSeconds\":9")},
      {"fraction is a wrong type", R"({"fadeSeconds": 2.5})", kDefaultsJson},
      {"huge number", R"({"jumuahMinutes": 123456789012345678901234567890})", kDefaultsJson},
      {"durations wrong type", R"({"durations": [1, 2]})", kDefaultsJson},
      {"not an object", R"([1, 2, 3])", kDefaultsJson},
      {"out of bounds kept", R"({"leadMinutes": -7})",
       Replace(kDefaultsJson, "\"leadMinutes\":1", "\"leadMinutes\":-7")},
      {"heads-up and calls read", R"({"headsUpMinutes": 0, "calls": "muteAnyway"})",
       Replace(Replace(kDefaultsJson, "\"headsUpMinutes\":1", "\"headsUpMinutes\":0"), "leaveAlone", "muteAnyway")},
      {"a place and the user's minutes read",
       R"({"placeId": "sa-104515", "place": {"name": "Home", "lat": 21.5, "lon": 39.2}, "placeConfirmed": false,
           "adjustMinutes": {"isha": 2}, "hijriAdjustDays": -1})",
       Replace(
           kDefaultsJson,
           R"("placeId":"","place":null,"placeConfirmed":true,"adjustMinutes":{"asr":0,"dhuhr":0,"fajr":0,"isha":0,"maghrib":0},"hijriAdjustDays":0)",
           R"("placeId":"sa-104515","place":{"name":"Home","lat":21.5,"lon":39.2},"placeConfirmed":false,"adjustMinutes":{"asr":0,"dhuhr":0,"fajr":0,"isha":2,"maghrib":0},"hijriAdjustDays":-1)")},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.file) dir.Write("settings.json", *c.file);
    auto st = Store::Open(dir.Path());
    ASSERT_TRUE(st);
    EXPECT_EQ(base::ToJson((*st)->Settings()), c.want) << c.name;
    if (c.file) {
      EXPECT_EQ(dir.Read("settings.json"), *c.file) << c.name << ": reading never rewrites the file";
    }
  }
}

// A first start proposes the place of the system's zone and asks for it to be confirmed; a zone
// outside the nine countries proposes nothing.
TEST(Settings, FirstStartProposesTheZonesPlace) {
  struct Case {
    const char* zone;
    const char* placeId;
    const char* regionId;
  } cases[] = {
      {"Africa/Cairo", "eg-cairo", "eg-cairo"},
      {"Asia/Riyadh", "sa-riyadh", "sa-riyadh"},
      {"Asia/Kuwait", "kw-kuwait", "kw-kuwait"},
      {"Asia/Muscat", "om-muscat", "om-muscat"},
      {"Egypt", "eg-cairo", "eg-cairo"},
      {"Europe/Paris", "", "ae-dubai"},
      {"", "", "ae-dubai"},
      {"Asia/Aden", "", "ae-dubai"},
  };
  for (const auto& c : cases) {
    Settings s = FirstStartSettings(c.zone);
    EXPECT_EQ(s.placeId, c.placeId) << c.zone;
    EXPECT_EQ(s.regionId, c.regionId) << c.zone;
    EXPECT_FALSE(s.placeConfirmed) << c.zone;
    EXPECT_EQ(s.leadMinutes, DefaultSettings().leadMinutes) << c.zone;
  }
}

TEST(Settings, DefaultsDoNotShareMaps) {
  Settings a = DefaultSettings();
  Settings b = DefaultSettings();
  (*a.durations)["fajr"] = 9;
  EXPECT_EQ(b.durations->at("fajr"), 3);
}

TEST(SaveSettings, WritesTheRecordUnchanged) {
  TempDir dir;
  auto st = std::move(*Store::Open(dir.Path()));
  Settings s{};
  s.regionId = "qa-doha";
  s.jumuahMinutes = 30;
  ASSERT_TRUE(st->SaveSettings(s));
  EXPECT_EQ(dir.Read("settings.json"),
            "{\n  \"rev\": 0,\n  \"regionId\": \"qa-doha\",\n  \"leadMinutes\": 0,\n  \"fadeSeconds\": 0,\n"
            "  \"durations\": null,\n  \"jumuahMinutes\": 30,\n  \"fallbackCalc\": false,\n  \"theme\": \"\",\n"
            "  \"autostart\": false,\n  \"headsUpMinutes\": 1,\n  \"calls\": \"leaveAlone\",\n  \"placeId\": \"\",\n"
            "  \"place\": null,\n  \"placeConfirmed\": true,\n  \"adjustMinutes\": null,\n  \"hijriAdjustDays\": 0\n}");
  Settings back = st->Settings();
  EXPECT_EQ(back.durations->size(), 5u);
  EXPECT_EQ(back.theme, "night");
  EXPECT_TRUE(back.autostart) << "a saved rev 0 still migrates on read";

  s = DefaultSettings();
  s.durations = DurationMap{{"fajr", 5}, {"sunrise", 10}};
  ASSERT_TRUE(st->SaveSettings(s));
  EXPECT_NE(dir.Read("settings.json").find("  \"durations\": {\n    \"fajr\": 5,\n    \"sunrise\": 10\n  },\n"),
            std::string::npos);
  back = st->Settings();
  EXPECT_EQ(*back.durations,
            (DurationMap{{"asr", 3}, {"dhuhr", 3}, {"fajr", 5}, {"isha", 3}, {"maghrib", 3}, {"sunrise", 10}}));
}

TEST(SaveSettings, LeftoverTemporaryFileIsHarmless) {
  TempDir dir;
  dir.Write("settings.json", R"({"leadMinutes": 7})");
  dir.Write("settings.json.tmp", R"({"leadMinutes": 9, "half-writ)");
  auto st = std::move(*Store::Open(dir.Path()));
  EXPECT_EQ(st->Settings().leadMinutes, 7);
  Settings s = DefaultSettings();
  s.leadMinutes = 12;
  ASSERT_TRUE(st->SaveSettings(s));
  EXPECT_EQ(st->Settings().leadMinutes, 12);
  EXPECT_FALSE(dir.Exists("settings.json.tmp"));
}

TEST(SaveSettings, FailedWriteKeepsTheOldFile) {
  TempDir dir;
  dir.Write("settings.json", R"({"leadMinutes": 7})");
  std::filesystem::create_directory(dir.File("settings.json.tmp"));
  auto st = std::move(*Store::Open(dir.Path()));
  Settings s = DefaultSettings();
  s.leadMinutes = 12;
  EXPECT_FALSE(st->SaveSettings(s));
  EXPECT_EQ(st->Settings().leadMinutes, 7);
}

// An unreadable file counts as settings lost: the defaults say nothing of the user's own
// choices. It stays in its place, reported once, until a save sets it aside, never writing
// over it.
TEST(Settings, UnreadableFileIsLostUntilASaveSetsItAside) {
  TempDir dir;
  auto st = std::move(*Store::Open(dir.Path()));
  const std::string cut = "{\n  \"rev\": 2,\n  \"autostart\": false,\n  \"regionId\": \"qa-do";
  dir.Write("settings.json", cut);
  EXPECT_TRUE(st->SettingsLost());
  EXPECT_EQ(base::ToJson(st->Settings()), kDefaultsJson);
  EXPECT_EQ(base::ToJson(st->Settings()), kDefaultsJson);
  EXPECT_EQ(dir.Read("settings.json"), cut);
  auto events = st->Events(10);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, "error");
  EXPECT_TRUE(events[0].msg.starts_with("settings.json could not be read (invalid JSON")) << events[0].msg;
  auto warnings = st->Warnings();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].text.starts_with("settings.json could not be read — the default settings are in use"))
      << warnings[0].text;

  ASSERT_TRUE(st->SaveSettings(DefaultSettings()));
  EXPECT_FALSE(st->SettingsLost());
  events = st->Events(10);
  ASSERT_EQ(events.size(), 2u);
  const std::string prefix = "settings.json could not be read — kept as ";
  ASSERT_TRUE(events[0].msg.starts_with(prefix)) << events[0].msg;
  std::string aside = events[0].msg.substr(prefix.size(), events[0].msg.find(" (") - prefix.size());
  EXPECT_TRUE(aside.starts_with("settings.json.unreadable-")) << aside;
  EXPECT_EQ(dir.Read(aside), cut);
  warnings = st->Warnings();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].text.find(aside), std::string::npos) << warnings[0].text;
}

TEST(Settings, ReadableFilesAreNotSetAside) {
  for (const char* text : {"{\"leadMinutes\": \"5\"}", "null", "{}"}) {
    TempDir dir;
    auto st = std::move(*Store::Open(dir.Path()));
    dir.Write("settings.json", text);
    (void)st->Settings();
    ASSERT_TRUE(st->SaveSettings(DefaultSettings()));
    EXPECT_FALSE(st->SettingsLost());
    EXPECT_TRUE(st->Warnings().empty()) << text;
    EXPECT_TRUE(st->Events(10).empty()) << text;
  }
}

}  // namespace
}  // namespace dormel::store
