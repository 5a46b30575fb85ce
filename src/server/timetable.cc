#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/json_write.h"
#include "server/internal/multipart.h"
#include "server/internal/respond.h"
#include "server/server.h"
#include "timings/calc.h"

namespace dormel::server {

namespace {

struct UploadAnswer {
  const timings::MonthTable& t;
};

int64_t DayCount(const timings::MonthTable& t) { return t.Days ? static_cast<int64_t>(t.Days->size()) : 0; }

void WriteJson(base::JsonWriter& w, const UploadAnswer& a) {
  w.BeginObject();
  w.Key("checksum"), w.String(a.t.Checksum);
  w.Key("days"), w.Int(DayCount(a.t));
  w.Key("month"), w.Int(a.t.Month);
  w.Key("version"), w.Int(a.t.Version);
  w.Key("year"), w.Int(a.t.Year);
  w.EndObject();
}

// One element of the month list.
struct Row {
  const timings::MonthTable* t;
};

void WriteJson(base::JsonWriter& w, const Row& r) {
  const timings::MonthTable& t = *r.t;
  w.BeginObject();
  timings::WriteMonthFields(w, t);
  w.Key("dayCount"), w.Int(DayCount(t));
  w.EndObject();
}

// Official minus calculated minutes for one day, keyed by prayer.
struct Delta {
  int64_t day;
  std::map<std::string, int64_t> deltas;
};

void WriteJson(base::JsonWriter& w, const Delta& d) {
  w.BeginObject();
  w.Key("day"), w.Int(d.day);
  w.Key("deltas"), base::WriteJson(w, d.deltas);
  w.EndObject();
}

struct NothingToVerify {};

void WriteJson(base::JsonWriter& w, const NothingToVerify&) {
  w.BeginObject();
  w.Key("available"), w.Bool(false);
  w.Key("note"), w.String("No official table uploaded for this month — nothing to verify against.");
  w.EndObject();
}

struct Verification {
  std::optional<std::vector<Delta>> days;
  int64_t version;
};

void WriteJson(base::JsonWriter& w, const Verification& v) {
  w.BeginObject();
  w.Key("available"), w.Bool(true);
  w.Key("days"), base::WriteJson(w, v.days);
  w.Key("version"), w.Int(v.version);
  w.EndObject();
}

}  // namespace

void Server::handleUpload(Request& req, Response& res) {
  std::lock_guard oneAtATime(uploads_);
  auto form = multipart::ReadForm(req.Header("Content-Type").value_or(""), *req.body, "file");
  if (!form) return writeErr(res, 400, "invalid upload: {}", form.error().message);
  if (!form->file) return writeErr(res, 400, "no file in upload");
  // The form kept at most the first 16 MiB of the file; the rest was dropped.
  const multipart::FilePart& file = *form->file;

  auto field = form->Value("region");
  std::string region = field ? std::string(*field) : QueryValue(req.query, "region").value_or("");
  if (region.empty()) region = st_.Settings().RegionID;
  if (!timings::RegionByID(region)) return writeErr(res, 400, "unknown region {}", base::Quote(region));

  auto table = hooks_.parseUpload(file.fileName, region, file.content);
  if (!table) {
    st_.Log("error", "upload {} rejected: {}", base::Quote(file.fileName), table.error().message);
    return writeErr(res, 422, "{}", table.error().message);
  }
  auto stored = st_.AddMonth(std::move(*table));
  if (!stored) return writeErr(res, 500, "could not store table: {}", stored.error().message);
  const timings::MonthTable& t = *stored;
  st_.Log("upload", "official table {:04}-{:02} v{} for {} ({} days, {}, sha {})", t.Year, t.Month, t.Version,
          t.Region, DayCount(t), t.SourceNote, t.Checksum);
  writeJSON(res, 200, UploadAnswer{t});
}

void Server::handleMonths(Request&, Response& res) {
  std::vector<timings::MonthTable> months = st_.Months();
  std::optional<std::vector<Row>> rows;
  for (const auto& t : months) {
    if (!rows) rows.emplace();
    rows->push_back(Row{&t});
  }
  writeJSON(res, 200, rows);
}

void Server::handleVerify(Request&, Response& res) {
  store::Settings s = st_.Settings();
  auto region = timings::RegionByID(s.RegionID);
  if (!region) return writeErr(res, 400, "unknown region {}", base::Quote(s.RegionID));
  base::Civil today = base::ToCivil(base::Now());
  auto official = st_.LatestMonth(s.RegionID, today.year, today.month);
  if (!official || official->Source != timings::kOfficialUpload) return writeJSON(res, 200, NothingToVerify{});

  timings::MonthTable calc = timings::CalculatedMonth(*region, today.year, today.month);
  Verification v{std::nullopt, official->Version};
  for (int64_t day = 1; day <= 31; ++day) {
    const timings::DayTimes* o = official->Day(day);
    const timings::DayTimes* c = calc.Day(day);
    if (!o || !c) continue;
    Delta d{day, {}};
    for (const auto& prayer : timings::PrayerOrder) d.deltas[prayer] = o->Get(prayer) - c->Get(prayer);
    if (!v.days) v.days.emplace();
    v.days->push_back(std::move(d));
  }
  writeJSON(res, 200, v);
}

}  // namespace dormel::server
