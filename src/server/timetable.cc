#include <fmt/format.h>

#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/format.h"
#include "base/json_write.h"
#include "base/reason.h"
#include "server/internal/multipart.h"
#include "server/internal/respond.h"
#include "server/server.h"
#include "store/place_in_force.h"
#include "timings/places.h"
#include "timings/fit.h"
#include "timings/practice.h"

namespace dormel::server {

void WriteJson(base::JsonWriter& w, const UploadHint& h) {
  base::WriteFields(
      w, h, std::tuple{base::JsonField{"code", &UploadHint::code}, base::JsonField{"values", &UploadHint::values}});
}

namespace {

using base::JsonField;

int64_t DayCount(const timings::MonthTable& t) { return t.days ? static_cast<int64_t>(t.days->size()) : 0; }

// The days of the table's month that it holds no times for, in order.
std::vector<int64_t> MissingDays(const timings::MonthTable& t) {
  std::vector<int64_t> missing;
  if (t.month < 1 || t.month > 12) return missing;
  for (int64_t day = 1; day <= base::DaysInMonth(t.year, static_cast<int>(t.month)); ++day) {
    if (!t.Day(day)) missing.push_back(day);
  }
  return missing;
}

struct UploadAnswer {
  const timings::MonthTable& t;
};

constexpr std::tuple kUploadAnswerFields{
    JsonField{"checksum", &timings::MonthTable::checksum}, JsonField{"days", &DayCount},
    JsonField{"month", &timings::MonthTable::month},       JsonField{"version", &timings::MonthTable::version},
    JsonField{"year", &timings::MonthTable::year},         JsonField{"missingDays", &MissingDays},
};

void WriteJson(base::JsonWriter& w, const UploadAnswer& a) { base::WriteFields(w, a.t, kUploadAnswerFields); }

// One element of the month list.
struct Row {
  const timings::MonthTable* t;
};

constexpr auto kRowFields = std::tuple_cat(
    timings::kMonthHeadFields, std::tuple{JsonField{"dayCount", &DayCount}, JsonField{"missingDays", &MissingDays}});

void WriteJson(base::JsonWriter& w, const Row& r) { base::WriteFields(w, *r.t, kRowFields); }

// Official minus calculated minutes for one day, keyed by prayer.
struct Delta {
  int64_t day;
  std::map<std::string, int64_t> deltas;
};

constexpr std::tuple kDeltaFields{JsonField{"day", &Delta::day}, JsonField{"deltas", &Delta::deltas}};

void WriteJson(base::JsonWriter& w, const Delta& d) { base::WriteFields(w, d, kDeltaFields); }

struct NothingToVerify {
  bool available = false;
  std::string note = "No official table uploaded for this month — nothing to verify against.";
};

constexpr std::tuple kNothingToVerifyFields{
    JsonField{"available", &NothingToVerify::available},
    JsonField{"note", &NothingToVerify::note},
};

void WriteJson(base::JsonWriter& w, const NothingToVerify& n) { base::WriteFields(w, n, kNothingToVerifyFields); }

struct Verification {
  std::optional<std::vector<Delta>> days;
  int64_t version;
  std::vector<int64_t> missingDays;  // days of the month that the official table lacks
  bool available = true;
};

constexpr std::tuple kVerificationFields{
    JsonField{"available", &Verification::available},
    JsonField{"days", &Verification::days},
    JsonField{"version", &Verification::version},
    JsonField{"missingDays", &Verification::missingDays},
};

void WriteJson(base::JsonWriter& w, const Verification& v) { base::WriteFields(w, v, kVerificationFields); }

// A refused upload's answer: `error` as always, then what to do about it (`hint`) and the
// error's own code and values (`reason`), each where the importer has them.
struct RefusalAnswer {
  std::string error;
  std::optional<UploadHint> hint;
  std::optional<UploadHint> reason;
};

void WriteJson(base::JsonWriter& w, const RefusalAnswer& r) {
  w.BeginObject();
  w.Key("error");
  w.String(r.error);
  if (r.hint) {
    w.Key("hint");
    WriteJson(w, *r.hint);
  }
  if (r.reason) {
    w.Key("reason");
    WriteJson(w, *r.reason);
  }
  w.EndObject();
}

// The upload's refusal in the log: the file's name, then the reason's code and values ("" and
// the words when the reason has no code).
base::CodedText RejectedEvent(std::string_view fileName, const base::Error& e) {
  std::string quoted = base::Quote(fileName);
  base::CodedText text{"uploadRejected", {quoted}, fmt::format("upload {} rejected: {}", quoted, e.message)};
  base::AddReason(text, e);
  return text;
}

// A key that uploaded tables may be filed under: a catalogued region, a place of the catalogue,
// or the place entered by hand while the settings hold one.
bool IsTableKey(std::string_view key, const store::Settings& s) {
  if (timings::RegionByID(key) || timings::PlaceByID(key)) return true;
  return key == timings::kHandPlaceID && s.place;
}

}  // namespace

void Server::HandleUpload(Request& req, Response& res) {
  std::lock_guard oneAtATime(uploads_);
  auto form = multipart::ReadForm(req.Header("Content-Type").value_or(""), *req.body, "file");
  if (!form) return WriteErr(res, 400, "invalid upload: {}", form.error().message);
  if (!form->file) return WriteErr(res, 400, "no file in upload");
  // The form kept at most the first 16 MiB of the file; the rest was dropped.
  const multipart::FilePart& file = *form->file;

  auto field = form->Value("region");
  std::string region = field ? std::string(*field) : QueryValue(req.query, "region").value_or("");
  store::Settings settings = st_.Settings();
  if (region.empty()) region = store::TableKeyOf(settings);
  if (!IsTableKey(region, settings)) return WriteErr(res, 400, "unknown region {}", base::Quote(region));

  auto table = hooks_.parseUpload(file.fileName, region, file.content);
  if (!table) {
    st_.Log("error", RejectedEvent(file.fileName, table.error()));
    RefusalAnswer answer{table.error().message, std::nullopt, std::nullopt};
    if (hooks_.refusalHint) answer.hint = hooks_.refusalHint(file.fileName, file.content);
    if (const base::Error* coded = base::FirstCoded(table.error()))
      answer.reason = UploadHint{coded->code, coded->values};
    return WriteJson(res, 422, answer);
  }
  auto stored = st_.AddMonth(std::move(*table));
  if (!stored) return WriteErr(res, 500, "could not store table: {}", stored.error().message);
  const timings::MonthTable& t = *stored;
  st_.Log("upload", base::Coded("tableStored", "official table {:04}-{:02} v{} for {} ({} days, {}, sha {})", t.year,
                                t.month, t.version, t.region, DayCount(t), t.sourceNote, t.checksum));
  WriteJson(res, 200, UploadAnswer{t});
}

void Server::HandleMonths(Request&, Response& res) {
  std::vector<timings::MonthTable> months = st_.Months();
  std::vector<Row> rows;
  for (const auto& t : months) rows.push_back(Row{&t});
  WriteJson(res, 200, NullIfEmpty(std::move(rows)));
}

void Server::HandleVerify(Request&, Response& res) {
  store::Settings s = st_.Settings();
  auto in = store::PlaceOf(s);
  if (!in) return WriteErr(res, 400, "unknown region {}", base::Quote(s.regionId));
  const timings::Region& region = in->region;
  base::Civil today = base::ToCivil(base::Now());
  auto official = st_.LatestMonth(in->place.id, today.year, today.month);
  if (!official || official->source != timings::kOfficialUpload) return WriteJson(res, 200, NothingToVerify{});

  timings::MonthTable calc = timings::PracticeMonth(region, today.year, today.month);
  std::vector<Delta> days;
  for (int64_t day = 1; day <= 31; ++day) {
    const timings::DayTimes* o = official->Day(day);
    const timings::DayTimes* c = calc.Day(day);
    if (!o || !c) continue;
    Delta d{day, {}};
    for (timings::DayTime p : timings::kPrayers) d.deltas[std::string(timings::Name(p))] = (*o)[p] - (*c)[p];
    days.push_back(std::move(d));
  }
  WriteJson(res, 200, Verification{NullIfEmpty(std::move(days)), official->version, MissingDays(*official)});
}

void Server::HandleSampleCsv(Request&, Response& res) {
  store::Settings s = st_.Settings();
  auto in = store::PlaceOf(s);
  if (!in) return WriteErr(res, 400, "unknown region {}", base::Quote(s.regionId));
  const timings::Region& region = in->region;
  base::Civil today = base::ToCivil(base::Now());
  // The times the calculated fallback would run on: the region's practice, fitted to its uploads.
  timings::Fit fit = timings::FitTables(region, st_.Months());
  timings::MonthTable sample;
  sample.region = in->place.id;
  sample.year = today.year;
  sample.month = today.month;
  sample.days.emplace();
  for (int64_t day = 1; day <= base::DaysInMonth(today.year, today.month); ++day) {
    (*sample.days)[day] = timings::FittedDate(region, fit, today.year, today.month, day);
  }
  res.status = 200;
  res.contentType = "text/csv; charset=utf-8";
  res.headers.push_back(
      {"Content-Disposition", fmt::format(R"(attachment; filename="dormel-sample-{}-{:04d}-{:02d}.csv")", in->place.id,
                                          today.year, today.month)});
  res.headers.push_back({"Cache-Control", "no-store"});
  res.body = hooks_.sampleCsv(sample);
}

}  // namespace dormel::server
