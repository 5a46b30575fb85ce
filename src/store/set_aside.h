#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time.h"

namespace dormel::store {

// A data file that could not be read is never written over: it is renamed to
// "<name>.unreadable-<yyyymmddThhmmss>" beside the new one and stays there until the user
// moves or deletes it.

// Renames dir/name aside, stamped with `at`; returns the new file name (without the directory).
base::Result<std::string> SetAside(const std::string& dir, std::string_view name, const base::Time& at);

// The files of `name` set aside in dir, oldest first.
std::vector<std::string> SetAsideFiles(const std::string& dir, std::string_view name);

// A status warning: its stable code (warning_codes.h) and the values its text is made of, so that
// a reader can word it in another language, and its text in English.
struct Warning {
  std::string code;
  std::vector<std::string> values;
  std::string text;

  bool operator==(const Warning&) const = default;
};

// What the dashboard says about one set-aside file of `name`.
Warning SetAsideWarning(std::string_view name, std::string_view aside);
// What the dashboard says about an unreadable file of `name` that is still in its place.
Warning UnreadableWarning(std::string_view name);
// What the dashboard says while the event log `name` cannot be written.
Warning UnwritableLogWarning(std::string_view name, std::string_view why);

}  // namespace dormel::store
