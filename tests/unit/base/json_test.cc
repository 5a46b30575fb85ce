#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "base/json_read.h"
#include "base/json_write.h"

namespace dormel::base {
namespace {

TEST(JsonWrite, Floats) {
  struct Case {
    double v;
    bool single;
    std::string want;
  } cases[] = {
      {0.42f, true, "0.42"},
      {0.42f, false, "0.41999998688697815"},
      {4.0, false, "4"},
      {0.0, false, "0"},
      {-0.0, false, "-0"},
      {18.2, false, "18.2"},
      {24.7136, false, "24.7136"},
      {1e21, false, "1e+21"},
      {1e20, false, "100000000000000000000"},
      {1e-7, false, "1e-7"},
      {0.000001, false, "0.000001"},
      {1.5e-10, false, "1.5e-10"},
      {1.0f / 3.0f, true, "0.33333334"},
      {0.8f, true, "0.8"},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonFloat(c.v, c.single), c.want) << c.v;
}

TEST(JsonWrite, Strings) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"<b>", R"("\u003cb\u003e")"},
      {"a&b", R"("a\u0026b")"},
      {"quote \" back \\", R"("quote \" back \\")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      {"\xff"
       "ok",
       R"("\ufffdok")"},
      {"caf\xc3\xa9 \xe2\x80\x94", "\"caf\xc3\xa9 \xe2\x80\x94\""},
      {"/", R"("/")"},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.in), c.want);
}

TEST(JsonWrite, IndentedAndCompactShapes) {
  JsonWriter w(JsonWriter::Style::Indented);
  w.BeginObject();
  w.Key("a"), w.Int(1);
  w.Key("list"), w.BeginArray(), w.EndArray();
  w.Key("obj"), w.BeginObject(), w.EndObject();
  w.Key("map");
  WriteJson(w, std::map<std::string, int64_t>{{"b", 2}, {"a", 1}});
  w.Key("none"), w.Null();
  w.EndObject();
  EXPECT_EQ(w.Text(),
            "{\n  \"a\": 1,\n  \"list\": [],\n  \"obj\": {},\n  \"map\": {\n    \"a\": 1,\n    \"b\": 2\n  },\n  "
            "\"none\": null\n}");

  std::map<int64_t, int64_t> days;
  for (int64_t d = 1; d <= 12; ++d) days[d] = d;
  EXPECT_EQ(
      ToJsonLine(days),
      "{\"1\":1,\"10\":10,\"11\":11,\"12\":12,\"2\":2,\"3\":3,\"4\":4,\"5\":5,\"6\":6,\"7\":7,\"8\":8,\"9\":9}\n");
  EXPECT_EQ(ToJson(std::optional<std::vector<std::string>>{}), "null");
  EXPECT_EQ(ToJson(std::vector<std::string>{"x", "y"}, JsonWriter::Style::Indented), "[\n  \"x\",\n  \"y\"\n]");
}

struct Sample {
  int64_t Minutes = 0;
  std::string Name;
  float Ratio = 0;
  bool On = false;
  std::optional<std::map<std::string, int64_t>> Map;
  Time At;
};

constexpr std::tuple kSampleFields{
    JsonField{"minutes", &Sample::Minutes}, JsonField{"name", &Sample::Name}, JsonField{"ratio", &Sample::Ratio},
    JsonField{"on", &Sample::On},           JsonField{"map", &Sample::Map},   JsonField{"at", &Sample::At},
};

void ReadJson(const Json& j, Sample& s, JsonReader& r) { ReadFields(j, s, kSampleFields, r); }

int64_t TwiceTheMinutes(const Sample& s) { return 2 * s.Minutes; }

TEST(JsonWrite, FieldTablesSetTheOrderAndMayComputeAMember) {
  Sample s{7, "x", 0.5f, true, std::nullopt, {}};
  constexpr std::tuple fields{JsonField{"on", &Sample::On}, JsonField{"twice", &TwiceTheMinutes},
                              JsonField{"map", &Sample::Map}, JsonField{"name", &Sample::Name}};
  JsonWriter w;
  WriteFields(w, s, fields);
  EXPECT_EQ(w.Text(), R"({"on":true,"twice":14,"map":null,"name":"x"})");
  s.Map = std::map<std::string, int64_t>{{"b", 1}, {"a", 2}};
  JsonWriter indented(JsonWriter::Style::Indented);
  WriteFields(indented, s, fields);
  EXPECT_EQ(
      indented.Text(),
      "{\n  \"on\": true,\n  \"twice\": 14,\n  \"map\": {\n    \"a\": 2,\n    \"b\": 1\n  },\n  \"name\": \"x\"\n}");
}

TEST(JsonRead, MemberNamesMatchRegardlessOfCase) {
  Sample s;
  ASSERT_TRUE(ReadJsonDocument(R"({"Minutes": 7, "NAME": "x", "unknown": [1, 2]})", s));
  EXPECT_EQ(s.Minutes, 7);
  EXPECT_EQ(s.Name, "x");
}

TEST(JsonRead, EverySpellingAppliesInTurn) {
  Sample s;
  // Both spellings name the field; each applies in turn, so the later member wins.
  ASSERT_TRUE(ReadJsonDocument(R"({"minutes": 1, "Minutes": 2})", s));
  EXPECT_EQ(s.Minutes, 2);
}

TEST(JsonRead, MissingMembersKeepPreviousValues) {
  Sample s{5, "keep", 0.5f, true, std::nullopt, {}};
  ASSERT_TRUE(ReadJsonDocument(R"({"on": false})", s));
  EXPECT_EQ(s.Minutes, 5);
  EXPECT_EQ(s.Name, "keep");
  EXPECT_FALSE(s.On);
}

TEST(JsonRead, WrongTypeReportedWhileOthersRead) {
  Sample s{5, "", 0, false, std::nullopt, {}};
  auto st = ReadJsonDocument(R"({"minutes": "5", "name": "after", "ratio": 0.25, "on": true})", s);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message.find("minutes"), std::string::npos) << st.error().message;
  EXPECT_EQ(s.Minutes, 5);
  EXPECT_EQ(s.Name, "after");
  EXPECT_EQ(s.Ratio, 0.25f);
  EXPECT_TRUE(s.On);
}

TEST(JsonRead, AWrongTypeIsNamedInPlainWords) {
  struct Case {
    const char* doc;
    const char* message;
  };
  for (const Case& c : {
           Case{R"({"minutes": "5"})", R"("minutes": expected a whole number, got text)"},
           Case{R"({"minutes": 1.5})", R"("minutes": expected a whole number, got 1.5)"},
           Case{R"({"on": 1})", R"("on": expected true or false, got 1)"},
           Case{R"({"ratio": [1]})", R"("ratio": expected a number, got a list)"},
           Case{R"({"name": {}})", R"("name": expected text, got an object)"},
       }) {
    Sample s;
    auto st = ReadJsonDocument(c.doc, s);
    ASSERT_FALSE(st) << c.doc;
    EXPECT_EQ(st.error().message, c.message);
  }
}

TEST(JsonRead, IntegerRules) {
  struct Case {
    std::string text;
    bool ok;
    int64_t want;
  } cases[] = {
      {R"({"minutes": 42})", true, 42},
      {R"({"minutes": -3})", true, -3},
      {R"({"minutes": 9223372036854775807})", true, std::numeric_limits<int64_t>::max()},
      {R"({"minutes": 9223372036854775808})", false, 1},
      {R"({"minutes": 1.5})", false, 1},
      {R"({"minutes": 1.0})", false, 1},
      {R"({"minutes": 1e3})", false, 1},
      {R"({"minutes": true})", false, 1},
      {R"({"minutes": null})", true, 1},
  };
  for (const auto& c : cases) {
    Sample s;
    s.Minutes = 1;
    EXPECT_EQ(ReadJsonDocument(c.text, s).has_value(), c.ok) << c.text;
    EXPECT_EQ(s.Minutes, c.want) << c.text;
  }
}

TEST(JsonRead, MapMergeAndNull) {
  Sample s;
  s.Map = std::map<std::string, int64_t>{{"fajr", 3}, {"isha", 3}};
  ASSERT_TRUE(ReadJsonDocument(R"({"map": {"fajr": 10, "sunrise": 4}})", s));
  EXPECT_EQ(*s.Map, (std::map<std::string, int64_t>{{"fajr", 10}, {"isha", 3}, {"sunrise", 4}}));
  ASSERT_TRUE(ReadJsonDocument(R"({"map": null})", s));
  EXPECT_FALSE(s.Map);
  EXPECT_FALSE(ReadJsonDocument(R"({"map": [1]})", s));
  EXPECT_FALSE(s.Map);
}

TEST(JsonRead, TimesAndFloat32) {
  Sample s;
  ASSERT_TRUE(ReadJsonDocument(R"({"at": "2024-05-01T09:15:02.5+04:00", "ratio": 0.42})", s));
  EXPECT_EQ(FormatRFC3339(s.At), "2024-05-01T09:15:02.5+04:00");
  EXPECT_EQ(s.Ratio, 0.42f);
  EXPECT_EQ(JsonFloat(s.Ratio, true), "0.42");
  EXPECT_FALSE(ReadJsonDocument(R"({"at": "yesterday"})", s));
  EXPECT_FALSE(ReadJsonDocument(R"({"ratio": 1e300})", s));
}

TEST(JsonRead, DocumentAndBodyRules) {
  Sample s;
  // A data file holds exactly one value; invalid text changes nothing.
  s.Name = "before";
  EXPECT_FALSE(ReadJsonDocument(R"({"name": "x"} trailing)", s));
  EXPECT_FALSE(ReadJsonDocument(R"({"name": "x")", s));
  EXPECT_FALSE(ReadJsonDocument("", s));
  EXPECT_EQ(s.Name, "before");
  // A request body is its first value; what follows is ignored.
  ASSERT_TRUE(ReadJsonValue(R"({"name": "body"} {"name": "ignored"})", s));
  EXPECT_EQ(s.Name, "body");
  EXPECT_FALSE(ReadJsonDocument(R"([1, 2])", s));
}

TEST(JsonRead, ObjectsKeepTextOrderAndARepeatedMemberItsFirstPlace) {
  // Small objects and objects past the size where members are found through an index alike.
  for (int extra : {0, 40}) {
    std::string text = R"({"b": 1, "a": 2)";
    for (int i = 0; i < extra; ++i) text += fmt::format(R"(, "k{}": {})", i, i);
    text += R"(, "b": 3, "c": {"x": 1, "x": [4]}})";
    auto j = ParseJsonDocument(text);
    ASSERT_TRUE(j) << extra;
    std::vector<std::string> keys;
    for (const auto& [k, v] : j->items()) keys.push_back(k);
    ASSERT_EQ(keys.size(), 3u + extra);
    EXPECT_EQ(keys[0], "b");
    EXPECT_EQ(keys[1], "a");
    EXPECT_EQ(keys.back(), "c");
    EXPECT_EQ((*j)["b"], 3);
    EXPECT_EQ(j->dump(), Json::parse(text).dump()) << extra;
  }
}

TEST(JsonRead, ALargeObjectIsReadWhole) {
  std::string text = "{\"map\": {";
  for (int i = 0; i < 50000; ++i) text += fmt::format("{}\"n{}\": {}", i ? ", " : "", i, i);
  text += "}}";
  Sample s;
  ASSERT_TRUE(ReadJsonDocument(text, s));
  ASSERT_EQ(s.Map->size(), 50000u);
  EXPECT_EQ(s.Map->at("n49999"), 49999);
}

TEST(JsonRead, ArrayElementsOneByOne) {
  struct Case {
    std::string text;
    std::vector<std::string> handed;
    bool ok;
  } cases[] = {
      {R"([{"name": "a"}, 5, [1], {"name": "b"}])", {R"({"name":"a"})", "5", "[1]", R"({"name":"b"})"}, true},
      {"null", {}, true},
      {"[]", {}, true},
      {R"([{"name": "a"}, {"name": "b"}, {"name": "c)", {R"({"name":"a"})", R"({"name":"b"})"}, false},
      {R"([{"name": "a"}] extra)", {R"({"name":"a"})"}, false},
      {R"({"name": "a"})", {}, false},
      {"", {}, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> handed;
    auto st = ForEachJsonElement(c.text, [&](const Json& j) { handed.push_back(j.dump()); });
    EXPECT_EQ(st.has_value(), c.ok) << c.text;
    EXPECT_EQ(handed, c.handed) << c.text;
  }
}

}  // namespace
}  // namespace dormel::base
