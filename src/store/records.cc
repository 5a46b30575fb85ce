#include "store/records.h"

namespace dormel::store {

Settings DefaultSettings() {
  Settings s;
  s.Rev = kSettingsRev;
  s.RegionID = "ae-dubai";
  s.LeadMinutes = 1;
  s.FadeSeconds = 5;
  s.Durations = DurationMap{{"fajr", 3}, {"dhuhr", 3}, {"asr", 3}, {"maghrib", 3}, {"isha", 3}};
  s.JumuahMinutes = 30;
  s.FallbackCalc = true;
  s.Theme = "night";
  s.Autostart = true;
  return s;
}

void WriteJson(base::JsonWriter& w, const Event& e) {
  w.BeginObject();
  w.Key("at"), w.Time(e.At);
  w.Key("kind"), w.String(e.Kind);
  w.Key("msg"), w.String(e.Msg);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const Settings& s) {
  w.BeginObject();
  w.Key("rev"), w.Int(s.Rev);
  w.Key("regionId"), w.String(s.RegionID);
  w.Key("leadMinutes"), w.Int(s.LeadMinutes);
  w.Key("fadeSeconds"), w.Int(s.FadeSeconds);
  w.Key("durations"), base::WriteJson(w, s.Durations);
  w.Key("jumuahMinutes"), w.Int(s.JumuahMinutes);
  w.Key("fallbackCalc"), w.Bool(s.FallbackCalc);
  w.Key("theme"), w.String(s.Theme);
  w.Key("autostart"), w.Bool(s.Autostart);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const MuteState& m) {
  w.BeginObject();
  w.Key("active"), w.Bool(m.Active);
  w.Key("prayer"), w.String(m.Prayer);
  w.Key("prevVolume"), w.Float(m.PrevVolume);
  w.Key("prevMuted"), w.Bool(m.PrevMuted);
  w.Key("windowEnd"), w.Time(m.WindowEnd);
  w.Key("device"), w.String(m.Device);
  w.EndObject();
}

void ReadJson(const base::Json& j, Event& e, base::JsonReader& r) {
  using base::FieldOf;
  base::ReadObject(j, {FieldOf("at", e.At), FieldOf("kind", e.Kind), FieldOf("msg", e.Msg)}, r);
}

void ReadJson(const base::Json& j, Settings& s, base::JsonReader& r) {
  using base::FieldOf;
  base::ReadObject(j,
                   {FieldOf("rev", s.Rev), FieldOf("regionId", s.RegionID),
                    FieldOf("leadMinutes", s.LeadMinutes), FieldOf("fadeSeconds", s.FadeSeconds),
                    FieldOf("durations", s.Durations), FieldOf("jumuahMinutes", s.JumuahMinutes),
                    FieldOf("fallbackCalc", s.FallbackCalc), FieldOf("theme", s.Theme),
                    FieldOf("autostart", s.Autostart)},
                   r);
}

void ReadJson(const base::Json& j, MuteState& m, base::JsonReader& r) {
  using base::FieldOf;
  base::ReadObject(j,
                   {FieldOf("active", m.Active), FieldOf("prayer", m.Prayer),
                    FieldOf("prevVolume", m.PrevVolume), FieldOf("prevMuted", m.PrevMuted),
                    FieldOf("windowEnd", m.WindowEnd), FieldOf("device", m.Device)},
                   r);
}

}  // namespace dormel::store
