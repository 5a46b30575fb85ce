#include "scheduler/status.h"

namespace dormel::scheduler {

void WriteJson(base::JsonWriter& w, const WindowInfo& win) {
  w.BeginObject();
  w.Key("prayer"), w.String(win.Prayer);
  w.Key("start"), w.Time(win.Start);
  w.Key("azaan"), w.Time(win.Azaan);
  w.Key("end"), w.Time(win.End);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const Status& s) {
  w.BeginObject();
  w.Key("now"), w.Time(s.Now);
  w.Key("region"), w.String(s.Region);
  w.Key("source"), w.String(s.Source);
  w.Key("sourceNote"), w.String(s.SourceNote);
  w.Key("today"), base::WriteJson(w, s.Today);
  w.Key("active"), base::WriteJson(w, s.Active);
  w.Key("next"), base::WriteJson(w, s.Next);
  w.Key("snoozedUntil"), base::WriteJson(w, s.SnoozedUntil);
  w.Key("overridden"), w.Bool(s.Overridden);
  w.Key("warnings"), base::WriteJson(w, s.Warnings);
  w.Key("isFriday"), w.Bool(s.IsFriday);
  w.Key("windows");
  w.BeginObject();
  for (const auto& [prayer, span] : s.Windows) {
    w.Key(prayer);
    w.BeginArray();
    w.Int(span[0]);
    w.Int(span[1]);
    w.EndArray();
  }
  w.EndObject();
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const DayPlan& d) {
  w.BeginObject();
  w.Key("date"), w.String(d.Date);
  w.Key("source"), w.String(d.Source);
  w.Key("sourceNote"), w.String(d.SourceNote);
  w.Key("times"), base::WriteJson(w, d.Times);
  w.Key("windows"), base::WriteJson(w, d.Windows);
  w.Key("isFriday"), w.Bool(d.IsFriday);
  w.EndObject();
}

}  // namespace dormel::scheduler
