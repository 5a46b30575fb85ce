#include "ingest/internal/cells.h"

#include <fmt/format.h>

#include <optional>

#include "base/format.h"
#include "ingest/internal/text.h"

namespace dormel::ingest {

std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = s.find(sep); i != std::string_view::npos; i = s.find(sep, start)) {
    parts.push_back(s.substr(start, i - start));
    start = i + 1;
  }
  parts.push_back(s.substr(start));
  return parts;
}

int64_t Atoi(const std::vector<std::string_view>& parts, size_t index) {
  if (index >= parts.size()) return 0;
  return ParseInteger(TrimSpace(parts[index])).value_or(0);
}

base::Result<Date> ParseDate(std::string_view cell) {
  std::string_view s = TrimSpace(cell);
  if (s.empty()) return base::Fail("empty date");
  size_t hyphen = s.find('-');
  std::vector<std::string_view> parts;
  Date d;
  if (hyphen == 4) {
    parts = Split(s, '-');
    d = {Atoi(parts, 0), Atoi(parts, 1), Atoi(parts, 2)};
  } else if (s.find('/') != std::string_view::npos || hyphen != std::string_view::npos) {
    parts = Split(s, s.find('/') != std::string_view::npos ? '/' : '-');
    d = {Atoi(parts, 2), Atoi(parts, 1), Atoi(parts, 0)};
  } else {
    return base::Fail(fmt::format("unrecognised date {} (use YYYY-MM-DD or DD/MM/YYYY)", base::Quote(s)));
  }
  if (parts.size() != 3 || d.year < 2000 || d.year > 2200 || d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31) {
    return base::Fail(fmt::format("invalid date {}", base::Quote(s)));
  }
  return d;
}

base::Result<int64_t> ParseTime(std::string_view cell) {
  std::string_view s = TrimSpace(cell);
  std::vector<std::string_view> parts = Split(s, ':');
  std::optional<int64_t> h, m;
  if (parts.size() >= 2) {
    h = ParseInteger(TrimSpace(parts[0]));
    m = ParseInteger(TrimSpace(parts[1]));
  }
  if (!h || !m || *h < 0 || *h > 23 || *m < 0 || *m > 59) {
    return base::Fail(fmt::format("invalid time {} (use 24h HH:MM)", base::Quote(s)));
  }
  return *h * 60 + *m;
}

}  // namespace dormel::ingest
