#include "store/store.h"

#include <algorithm>

#include "base/fileio.h"
#include "base/json_read.h"
#include "base/json_write.h"
#include "store/set_aside.h"
#include "timings/zone.h"

namespace dormel::store {

namespace {

constexpr std::string_view kSettingsFile = "settings.json";
constexpr std::string_view kMonthsFile = "months.json";
constexpr std::string_view kStateFile = "state.json";
constexpr std::string_view kEventsFile = "events.log";

// Larger files are not read: the settings and the mute record are a few hundred bytes, and the
// archive holds about 2 KiB a table.
constexpr uint64_t kRecordLimit = 1 << 20;
constexpr uint64_t kArchiveLimit = 64 << 20;

template <class T>
base::Result<void> WriteJson(const std::string& file, const T& value) {
  return base::AtomicReplace(file, base::ToJson(value, base::JsonWriter::Style::Indented));
}

// The last bytes of the indented archive.
constexpr std::string_view kArchiveEnd = "\n]";

// One table as an element of the indented archive, from its line feed to its closing brace.
std::string ArchiveElement(const timings::MonthTable& t) {
  std::string one = base::ToJson(std::vector<timings::MonthTable>{t}, base::JsonWriter::Style::Indented);
  return one.substr(1, one.size() - 1 - kArchiveEnd.size());
}

}  // namespace

std::string Store::Path(std::string_view name) const { return base::JoinPath(dir_, name); }

base::Result<std::unique_ptr<Store>> Store::Open(const std::string& dir) {
  DORMEL_TRY(base::MakeDirs(dir));
  std::unique_ptr<Store> st(new Store(dir));
  std::lock_guard lock(st->mu_);
  for (std::string_view name : {kMonthsFile, kSettingsFile, kStateFile}) {
    for (auto& aside : SetAsideFiles(dir, name)) st->asides_.emplace_back(name, std::move(aside));
  }
  st->LoadMonthsLocked();
  return st;
}

// The archive is read one table at a time, so that only the tables themselves stay in memory.
// An unreadable file keeps the tables before the fault, is set aside, and the tables kept are
// written as the new months.json.
void Store::LoadMonthsLocked() {
  std::string file = Path(kMonthsFile);
  auto text = base::ReadWholeFile(file, kArchiveLimit);
  if (!text && !base::Exists(file)) return;
  base::Result<void> read = text ? base::Result<void>{} : std::unexpected(text.error());
  if (text) {
    base::JsonReader r;
    read = base::ForEachJsonElement(*text, [&](const base::Json& j) {
      months_.emplace_back();
      ReadJson(j, months_.back(), r);
    });
    if (read && r.Err()) read = std::unexpected(*r.Err());
  }
  if (read) return;
  if (!SetAsideLocked(kMonthsFile, read.error().message)) {
    monthsBlocked_ = read.error();
    return;
  }
  if (months_.empty()) return;
  (void)base::AtomicReplace(file, base::ToJson(months_, base::JsonWriter::Style::Indented));
}

bool Store::SetAsideLocked(std::string_view name, const std::string& why) {
  auto aside = SetAside(dir_, name, base::Now());
  if (!aside) {
    LogLocked("error", base::Coded("fileNotSetAside", "{} could not be read ({}) and could not be set aside: {}", name,
                                   why, aside.error().message));
    return false;
  }
  LogLocked("error", base::Coded("fileSetAside", "{} could not be read — kept as {} ({})", name, *aside, why));
  asides_.emplace_back(name, *aside);
  return true;
}

namespace {

// Why a JSON object file that is there cannot be read, if it cannot; a missing file is empty.
std::optional<std::string> Unreadable(const std::string& file, base::Json* doc = nullptr) {
  auto text = base::ReadWholeFile(file, kRecordLimit);
  if (!text) return base::Exists(file) ? std::optional(text.error().message) : std::nullopt;
  auto parsed = base::ParseJsonDocument(*text);
  if (!parsed) return parsed.error().message;
  if (!parsed->is_object() && !parsed->is_null()) {
    return "expected an object, got " + base::Describe(*parsed);
  }
  if (doc) *doc = std::move(*parsed);
  return std::nullopt;
}

}  // namespace

template <class T>
void Store::ReadRecordLocked(std::string_view name, T& target) {
  base::Json doc;
  auto why = Unreadable(Path(name), &doc);
  if (!why) {
    if (auto it = unreadable_.find(name); it != unreadable_.end()) unreadable_.erase(it);
    base::JsonReader r;
    ReadJson(doc, target, r);
    return;
  }
  if (unreadable_.contains(name)) return;
  unreadable_.emplace(name, *why);
  LogLocked("error", base::Coded("fileUnreadable",
                                 "{} could not be read ({}); it will be kept beside the new file when one is written",
                                 name, *why));
}

template <class T>
base::Result<void> Store::WriteRecordLocked(std::string_view name, const T& value) {
  if (auto why = Unreadable(Path(name))) {
    if (!SetAsideLocked(name, *why)) return base::Fail(std::string(name) + " could not be read nor set aside");
  }
  unreadable_.erase(std::string(name));
  base::Result<void> written = WriteJson(Path(name), value);
  NoteSaveLocked(name, written);
  return written;
}

void Store::NoteSaveLocked(std::string_view name, const base::Result<void>& saved) {
  auto it = saveFailures_.find(name);
  if (saved) {
    if (it != saveFailures_.end()) saveFailures_.erase(it);
    return;
  }
  if (it != saveFailures_.end() && it->second == saved.error().message) return;
  saveFailures_.insert_or_assign(std::string(name), saved.error().message);
  LogLocked("error", base::Coded("fileNotSaved", "{} could not be saved: {}", name, saved.error().message));
}

void Store::LogLocked(std::string_view kind, const base::CodedText& text) {
  Event e{base::Now(), std::string(kind), text.text, text.code, text.values};
  base::Result<void> appended = base::AppendLine(Path(kEventsFile), base::ToJsonLine(e));
  if (appended) {
    logFailure_.reset();
  } else {
    logFailure_ = appended.error().message;
  }
}

void Store::Log(std::string_view kind, const base::CodedText& text) {
  std::lock_guard lock(mu_);
  LogLocked(kind, text);
}

std::vector<Event> Store::Events(int64_t limit) {
  std::lock_guard lock(mu_);
  std::vector<Event> out;
  if (limit <= 0) return out;
  // Lines are parsed from the end of the file backwards, reading a larger tail until enough
  // events are found or the whole file has been seen; the result equals a whole-file read.
  for (uint64_t want = 64 * 1024;; want *= 4) {
    auto tail = base::ReadFileTail(Path(kEventsFile), want);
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
        if (base::ReadJsonDocument(line, e)) out.push_back(std::move(e));
      }
      if (first) break;
      end = nl;
    }
    if (static_cast<int64_t>(out.size()) >= limit || tail->whole) return out;
  }
}

const store::Settings& Store::SettingsLocked() {
  if (settings_) return *settings_;
  bool first = !base::Exists(Path(kSettingsFile));
  store::Settings s = first ? FirstStartSettings(timings::SystemZone()) : DefaultSettings();
  if (!first) ReadRecordLocked(kSettingsFile, s);
  if (!s.durations) s.durations = DefaultSettings().durations;
  if (!s.adjustMinutes) s.adjustMinutes = DefaultSettings().adjustMinutes;
  if (s.theme.empty()) s.theme = "night";
  if (s.rev < kSettingsRev) {
    s.rev = kSettingsRev;
    s.autostart = true;
  }
  return settings_.emplace(std::move(s));
}

store::Settings Store::Settings() {
  std::lock_guard lock(mu_);
  return SettingsLocked();
}

base::Result<void> Store::SaveSettings(const store::Settings& s) {
  std::lock_guard lock(mu_);
  // Read again on the next call, also after a failure: the old file may have been set aside.
  settings_.reset();
  return WriteRecordLocked(kSettingsFile, s);
}

// The new table is written while only archiveWrite_ is held: the archive in memory changes
// only under both locks, so the writer may read it alone, and readers see the new table once it
// is on disk. The whole archive is written anew each time, so that a crash leaves the old file
// or the new one, never a part of either.
base::Result<timings::MonthTable> Store::AddMonth(timings::MonthTable table) {
  std::lock_guard writing(archiveWrite_);
  {
    std::lock_guard lock(mu_);
    if (monthsBlocked_) {
      return base::Fail("months.json could not be read and is kept as it is: " + monthsBlocked_->message);
    }
    std::string key = table.Key();
    int64_t base = 0;
    for (const auto& m : months_) {
      if (m.Key() == key) base = std::max(base, m.version);
    }
    table.version = base + 1;
    table.uploadedAt = base::Now();
  }
  base::Result<void> written = WriteWholeArchive(table);
  std::lock_guard lock(mu_);
  NoteSaveLocked(kMonthsFile, written);
  if (!written) return std::unexpected(written.error());
  months_.push_back(table);
  return table;
}

base::Result<void> Store::WriteWholeArchive(const timings::MonthTable& added) {
  std::string whole = "[";
  for (const auto& m : months_) whole += ArchiveElement(m) + ",";
  whole += ArchiveElement(added) + std::string(kArchiveEnd);
  return base::AtomicReplace(Path(kMonthsFile), whole);
}

std::optional<timings::MonthTable> Store::LatestMonth(std::string_view region, int64_t year, int64_t month) {
  std::lock_guard lock(mu_);
  const timings::MonthTable* kept = nullptr;
  for (const auto& m : months_) {
    if (m.region == region && m.year == year && m.month == month && (!kept || m.version > kept->version)) {
      kept = &m;
    }
  }
  if (!kept) return std::nullopt;
  return *kept;
}

size_t Store::MonthCount() {
  std::lock_guard lock(mu_);
  return months_.size();
}

std::vector<timings::MonthTable> Store::Months() {
  std::lock_guard lock(mu_);
  std::vector<timings::MonthTable> copy = months_;
  std::sort(copy.begin(), copy.end(),
            [](const timings::MonthTable& a, const timings::MonthTable& b) { return a.uploadedAt > b.uploadedAt; });
  return copy;
}

base::Result<void> Store::SaveMuteStateLocked(const store::MuteState& m) { return WriteRecordLocked(kStateFile, m); }

base::Result<void> Store::SaveMuteState(const store::MuteState& m) {
  std::lock_guard lock(mu_);
  return SaveMuteStateLocked(m);
}

store::MuteState Store::MuteState() {
  std::lock_guard lock(mu_);
  store::MuteState m;
  ReadRecordLocked(kStateFile, m);
  return m;
}

base::Result<void> Store::ClearMuteState() {
  std::lock_guard lock(mu_);
  return SaveMuteStateLocked(store::MuteState{});
}

std::vector<Warning> Store::Warnings() {
  std::lock_guard lock(mu_);
  std::erase_if(asides_, [&](const auto& a) { return !base::Exists(Path(a.second)); });
  std::vector<Warning> out;
  for (std::string_view name : {kMonthsFile, kSettingsFile, kStateFile}) {
    if (unreadable_.contains(name)) out.push_back(UnreadableWarning(name));
    for (const auto& [of, aside] : asides_) {
      if (of == name) out.push_back(SetAsideWarning(name, aside));
    }
  }
  if (logFailure_) out.push_back(UnwritableLogWarning(kEventsFile, *logFailure_));
  return out;
}

bool Store::SettingsLost() {
  std::lock_guard lock(mu_);
  SettingsLocked();
  return unreadable_.contains(kSettingsFile);
}

}  // namespace dormel::store
