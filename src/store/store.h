#pragma once

// The store module: the data folder and every file in it (settings.json, months.json, state.json,
// events.log), read and written through one owner.

#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "store/records.h"
#include "store/set_aside.h"
#include "timings/model.h"

namespace dormel::store {

// The one owner of the data directory. Every operation holds one lock for its whole run,
// file access included, and never calls another operation or out of the store; the one
// exception is the file write of AddMonth, which runs under a lock of its own so that readers
// of the archive do not wait for it.
class Store {
 public:
  // Creates the directory (and its parents) and loads the month archive.
  static base::Result<std::unique_ptr<Store>> Open(const std::string& dir);

  // Appends an event to the log. Never fails towards the caller: an unwritable log drops it.
  void Log(std::string_view kind, const base::CodedText& text);
  void Log(std::string_view kind, std::string_view msg) { Log(kind, base::CodedText{{}, {}, std::string(msg)}); }
  // The newest `limit` events, newest (last in the file) first.
  std::vector<Event> Events(int64_t limit);

  // The settings file read over the defaults; never fails. The file is read once and again only
  // after SaveSettings: a change made to it by hand while the program runs counts from the next
  // start.
  store::Settings Settings();
  base::Result<void> SaveSettings(const store::Settings& s);

  // Files a table as the next version of its region and month, stamped with the current time.
  base::Result<timings::MonthTable> AddMonth(timings::MonthTable table);
  // The highest version for the region (exact match), year and month.
  std::optional<timings::MonthTable> LatestMonth(std::string_view region, int64_t year, int64_t month);
  // Every stored table, latest upload first.
  std::vector<timings::MonthTable> Months();
  // How many tables the archive holds. It only grows, so a new count means a new upload.
  size_t MonthCount();

  base::Result<void> SaveMuteState(const store::MuteState& m);
  store::MuteState MuteState();
  base::Result<void> ClearMuteState();

  // One warning for each data file that could not be read: while it is still in its place, and
  // once set aside, while the set-aside file is there. One more while the event log cannot be
  // written.
  std::vector<Warning> Warnings();
  // Whether the settings file is there but cannot be read, so that the defaults stand in for
  // choices the user made.
  bool SettingsLost();

  const std::string& Dir() const { return dir_; }

 private:
  explicit Store(std::string dir) : dir_(std::move(dir)) {}
  std::string Path(std::string_view name) const;
  base::Result<void> SaveMuteStateLocked(const store::MuteState& m);
  void LogLocked(std::string_view kind, const base::CodedText& text);
  const store::Settings& SettingsLocked();
  // Logs a failed save of `name` with an "error" event, once until a save succeeds or fails
  // for another reason.
  void NoteSaveLocked(std::string_view name, const base::Result<void>& saved);
  // Reads a JSON object file over `target`. An unreadable one stays in its place, reported once.
  template <class T>
  void ReadRecordLocked(std::string_view name, T& target);
  // Replaces a JSON object file, setting an unreadable one aside first.
  template <class T>
  base::Result<void> WriteRecordLocked(std::string_view name, const T& value);
  // Sets an unreadable file aside with an "error" event; false when it could not be moved.
  bool SetAsideLocked(std::string_view name, const std::string& why);
  void LoadMonthsLocked();
  // Replaces months.json with the tables in memory and `added`.
  base::Result<void> WriteWholeArchive(const timings::MonthTable& added);

  std::mutex mu_;
  std::mutex archiveWrite_;  // held by AddMonth for its file write, without mu_
  std::string dir_;
  std::vector<timings::MonthTable> months_;
  // Why months.json must not be written: it could not be read, nor set aside.
  std::optional<base::Error> monthsBlocked_;
  // The record files found unreadable in their place, with the reason.
  std::map<std::string, std::string, std::less<>> unreadable_;
  // The settings as read from their file, until the next save.
  std::optional<store::Settings> settings_;
  // The last failure of each file whose saves fail.
  std::map<std::string, std::string, std::less<>> saveFailures_;
  // Why the last event could not be written to the log, while it cannot.
  std::optional<std::string> logFailure_;
  // The set-aside files known to be there, each with the name of the file it was: found by Open,
  // added when one is set aside, dropped once the user has moved or deleted it.
  std::vector<std::pair<std::string, std::string>> asides_;
};

}  // namespace dormel::store
