#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "store/records.h"
#include "timings/model.h"

namespace dormel::store {

// The one owner of the data directory. Every operation holds one lock for its whole run,
// file access included, and never calls another operation or out of the store.
class Store {
 public:
  // Creates the directory (and its parents) and loads the month archive.
  static base::Result<std::unique_ptr<Store>> Open(const std::string& dir);

  // Appends an event to the log. Never fails towards the caller: an unwritable log drops it.
  void Log(std::string_view kind, std::string_view msg);
  template <class... Args>
  void Log(std::string_view kind, fmt::format_string<Args...> format, Args&&... args) {
    Log(kind, std::string_view(fmt::format(format, std::forward<Args>(args)...)));
  }
  // The newest `limit` events, newest (last in the file) first.
  std::vector<Event> Events(int64_t limit);

  // The settings file read over the defaults; never fails.
  store::Settings Settings();
  base::Status SaveSettings(const store::Settings& s);

  // Files a table as the next version of its region and month, stamped with the current time.
  base::Result<timings::MonthTable> AddMonth(timings::MonthTable table);
  // The highest version for the region (exact match), year and month.
  std::optional<timings::MonthTable> LatestMonth(std::string_view region, int64_t year, int64_t month);
  // Every stored table, latest upload first.
  std::vector<timings::MonthTable> Months();

  base::Status SaveMuteState(const store::MuteState& m);
  store::MuteState MuteState();
  base::Status ClearMuteState();

  const std::string& Dir() const { return dir_; }

 private:
  explicit Store(std::string dir) : dir_(std::move(dir)) {}
  std::string path(std::string_view name) const;
  base::Status saveMuteStateLocked(const store::MuteState& m);

  std::mutex mu_;
  std::string dir_;
  std::vector<timings::MonthTable> months_;
};

}  // namespace dormel::store
