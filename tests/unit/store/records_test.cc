#include <gtest/gtest.h>

#include <cctype>

#include "base/json_read.h"
#include "base/json_write.h"
#include "store/records.h"

namespace dormel::store {
namespace {

// The same object with every top-level member name in capitals.
std::string UpperCaseNames(const std::string& text) {
  auto parsed = base::ParseJsonDocument(text);
  EXPECT_TRUE(parsed) << text;
  base::Json out = base::Json::object();
  for (const auto& [k, v] : parsed->items()) {
    std::string name = k;
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out[name] = v;
  }
  return out.dump();
}

// Every member of `text` differs from the blank record, so a member that the reader or the
// writer passes over shows in the text written back.
template <class T>
void ExpectReadsBackAsWritten(const std::string& text) {
  T record{};
  ASSERT_TRUE(base::ReadJsonDocument(text, record)) << text;
  EXPECT_EQ(base::ToJson(record), text);
  T fromCapitals{};
  ASSERT_TRUE(base::ReadJsonDocument(UpperCaseNames(text), fromCapitals)) << text;
  EXPECT_EQ(base::ToJson(fromCapitals), text);
}

TEST(Records, EveryMemberReadsBackAsWritten) {
  for (
      const char* text : {
          R"({"at":"2025-03-03T09:00:00.5+04:00","kind":"mute","msg":"a \u003cb\u003e \u0026 \"c\"","code":"fadingOut","values":["fajr","\u003cb\u003e"]})",
          R"({"at":"2024-12-31T23:59:59Z","kind":"warn","msg":"","code":"","values":[]})",
      }) {
    ExpectReadsBackAsWritten<Event>(text);
  }
  for (
      const char* text : {
          R"({"rev":3,"regionId":"qa-doha","leadMinutes":4,"fadeSeconds":9,"durations":{"asr":2,"fajr":7},"jumuahMinutes":45,"fallbackCalc":true,"theme":"day","autostart":true,"headsUpMinutes":7,"calls":"muteAnyway","placeId":"sa-104515","place":{"name":"Home","lat":21.5,"lon":39.25},"placeConfirmed":false,"adjustMinutes":{"isha":2},"hijriAdjustDays":-1})",
          R"({"rev":-1,"regionId":"","leadMinutes":0,"fadeSeconds":0,"durations":null,"jumuahMinutes":0,"fallbackCalc":false,"theme":"","autostart":false,"headsUpMinutes":0,"calls":"x","placeId":"x","place":{"name":"","lat":0,"lon":0},"placeConfirmed":false,"adjustMinutes":{},"hijriAdjustDays":2})",
      }) {
    ExpectReadsBackAsWritten<Settings>(text);
  }
  for (
      const char* text : {
          R"j({"active":true,"prayer":"isha","prevVolume":0.42,"prevMuted":true,"windowEnd":"2025-03-03T19:45:00+04:00","device":"Speakers","deviceId":"alsa_output.pci-0000","waiting":[{"device":"USB","deviceId":"usb-1","volume":0.3,"muted":true,"reason":"fajr window complete","done":"fajr window complete — restored to 30% (muted=true)","channels":[0.15,0.3],"doneCode":"windowCompleteRestored","doneValues":["fajr","30","true"]}],"prevChannels":[0.42,0.21]})j",
          R"({"active":false,"prayer":"","prevVolume":1e-7,"prevMuted":false,"windowEnd":"0001-01-01T00:00:00Z","device":"","deviceId":null,"waiting":[],"prevChannels":[]})",
      }) {
    ExpectReadsBackAsWritten<MuteState>(text);
  }
}

// Entries written before the log carried codes read back with none.
TEST(Records, AnOlderEventHasNoCode) {
  Event e;
  ASSERT_TRUE(base::ReadJsonDocument(R"({"at":"2024-12-31T23:59:59Z","kind":"warn","msg":"x"})", e));
  EXPECT_EQ(e.msg, "x");
  EXPECT_TRUE(e.code.empty());
  EXPECT_TRUE(e.values.empty());
}

// Records written before the output's name was kept hold its id in `device`.
TEST(Records, AnOlderMuteRecordNamesItsOutputByID) {
  MuteState older;
  ASSERT_TRUE(base::ReadJsonDocument(
      R"({"active":true,"prayer":"isha","prevVolume":0.42,"prevMuted":false,"windowEnd":"2025-03-03T19:45:00+04:00","device":"alsa_output.pci-0000"})",
      older));
  EXPECT_EQ(RecordedDeviceID(older), "alsa_output.pci-0000");
  EXPECT_TRUE(older.waiting.empty());
  MuteState newer;
  ASSERT_TRUE(base::ReadJsonDocument(R"({"active":true,"device":"Speakers","deviceId":""})", newer));
  EXPECT_EQ(RecordedDeviceID(newer), "");
}

TEST(Records, FilesAreWrittenIndented) {
  Settings s = DefaultSettings();
  s.durations = DurationMap{{"fajr", 12}};
  EXPECT_EQ(
      base::ToJson(s, base::JsonWriter::Style::Indented),
      "{\n  \"rev\": 2,\n  \"regionId\": \"ae-dubai\",\n  \"leadMinutes\": 1,\n  \"fadeSeconds\": 5,\n"
      "  \"durations\": {\n    \"fajr\": 12\n  },\n  \"jumuahMinutes\": 30,\n  \"fallbackCalc\": true,\n"
      "  \"theme\": \"night\",\n  \"autostart\": true,\n  \"headsUpMinutes\": 1,\n  \"calls\": \"leaveAlone\",\n"
      "  \"placeId\": \"\",\n  \"place\": null,\n  \"placeConfirmed\": true,\n  \"adjustMinutes\": {\n    \"asr\": 0,\n"
      "    \"dhuhr\": 0,\n    \"fajr\": 0,\n    \"isha\": 0,\n    \"maghrib\": 0\n  },\n  \"hijriAdjustDays\": 0\n}");
}

}  // namespace
}  // namespace dormel::store
