#include "store/store.h"

#include <algorithm>

#include "base/fileio.h"
#include "base/json_read.h"
#include "base/json_write.h"

namespace dormel::store {

namespace {

constexpr std::string_view kSettingsFile = "settings.json";
constexpr std::string_view kMonthsFile = "months.json";
constexpr std::string_view kStateFile = "state.json";
constexpr std::string_view kEventsFile = "events.log";

// Reads a data file over `target`; whatever could be read stays, errors are the caller's to ignore.
template <class T>
base::Status readJSON(const std::string& file, T& target) {
  auto text = base::ReadWholeFile(file);
  if (!text) return std::unexpected(text.error());
  return base::ReadJsonText(*text, target);
}

template <class T>
base::Status writeJSON(const std::string& file, const T& value) {
  return base::AtomicReplace(file, base::ToJson(value, base::JsonWriter::Style::kIndented));
}

}  // namespace

std::string Store::path(std::string_view name) const { return base::JoinPath(dir_, name); }

base::Result<std::unique_ptr<Store>> Store::Open(const std::string& dir) {
  if (auto made = base::MakeDirs(dir); !made) return std::unexpected(made.error());
  std::unique_ptr<Store> st(new Store(dir));
  std::lock_guard lock(st->mu_);
  (void)readJSON(st->path(kMonthsFile), st->months_);
  return st;
}

void Store::Log(std::string_view kind, std::string_view msg) {
  std::lock_guard lock(mu_);
  Event e{base::Now(), std::string(kind), std::string(msg)};
  base::AppendToFile(path(kEventsFile), base::ToJsonLine(e));
}

std::vector<Event> Store::Events(int64_t limit) {
  std::lock_guard lock(mu_);
  std::vector<Event> out;
  if (limit <= 0) return out;
  // Lines are parsed from the end of the file backwards, reading a larger tail until enough
  // events are found or the whole file has been seen; the result equals a whole-file read.
  for (uint64_t want = 64 * 1024;; want *= 4) {
    auto tail = base::ReadFileTail(path(kEventsFile), want);
    if (!tail) return {};
    std::string_view text = tail->bytes;
    out.clear();
    size_t end = text.size();
    while (static_cast<int64_t>(out.size()) < limit) {
      size_t nl = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
      bool first = nl == std::string_view::npos;
      if (first && !tail->whole) break;  // the line may start before the tail
      size_t begin = first ? 0 : nl + 1;
      std::string_view line = text.substr(begin, end - begin);
      if (!line.empty()) {
        Event e;
        if (base::ReadJsonText(line, e)) out.push_back(std::move(e));
      }
      if (first) break;
      end = nl;
    }
    if (static_cast<int64_t>(out.size()) >= limit || tail->whole) return out;
  }
}

store::Settings Store::Settings() {
  std::lock_guard lock(mu_);
  store::Settings s = DefaultSettings();
  (void)readJSON(path(kSettingsFile), s);
  if (!s.Durations) s.Durations = DefaultSettings().Durations;
  if (s.Theme.empty()) s.Theme = "night";
  if (s.Rev < kSettingsRev) {
    s.Rev = kSettingsRev;
    s.Autostart = true;
  }
  return s;
}

base::Status Store::SaveSettings(const store::Settings& s) {
  std::lock_guard lock(mu_);
  return writeJSON(path(kSettingsFile), s);
}

base::Result<timings::MonthTable> Store::AddMonth(timings::MonthTable table) {
  std::lock_guard lock(mu_);
  std::string key = table.Key();
  int64_t base = 0;
  for (const auto& m : months_) {
    if (m.Key() == key) base = std::max(base, m.Version);
  }
  table.Version = base + 1;
  table.UploadedAt = base::Now();
  months_.push_back(std::move(table));
  if (auto written = writeJSON(path(kMonthsFile), months_); !written) {
    months_.pop_back();
    return std::unexpected(written.error());
  }
  return months_.back();
}

std::optional<timings::MonthTable> Store::LatestMonth(std::string_view region, int64_t year, int64_t month) {
  std::lock_guard lock(mu_);
  const timings::MonthTable* kept = nullptr;
  for (const auto& m : months_) {
    if (m.Region == region && m.Year == year && m.Month == month && (!kept || m.Version > kept->Version)) {
      kept = &m;
    }
  }
  if (!kept) return std::nullopt;
  return *kept;
}

std::vector<timings::MonthTable> Store::Months() {
  std::lock_guard lock(mu_);
  std::vector<timings::MonthTable> copy = months_;
  std::sort(copy.begin(), copy.end(),
            [](const timings::MonthTable& a, const timings::MonthTable& b) { return a.UploadedAt > b.UploadedAt; });
  return copy;
}

base::Status Store::saveMuteStateLocked(const store::MuteState& m) { return writeJSON(path(kStateFile), m); }

base::Status Store::SaveMuteState(const store::MuteState& m) {
  std::lock_guard lock(mu_);
  return saveMuteStateLocked(m);
}

store::MuteState Store::MuteState() {
  std::lock_guard lock(mu_);
  store::MuteState m;
  (void)readJSON(path(kStateFile), m);
  return m;
}

base::Status Store::ClearMuteState() {
  std::lock_guard lock(mu_);
  return saveMuteStateLocked(store::MuteState{});
}

}  // namespace dormel::store
