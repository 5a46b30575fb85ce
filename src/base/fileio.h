#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace dormel::base {

// Paths are UTF-8 text on every platform.
Result<std::string> ReadWholeFile(const std::string& path);

// Replaces `path` atomically: writes `path`.tmp (mode 0644), flushes it to disk, renames it over
// `path` and, where the platform needs it, syncs the directory. A reader sees the old content or
// the new content whole.
Status AtomicReplace(const std::string& path, std::string_view content);

// Appends `content` with one write to a file opened for appending only for this call (created
// with mode 0644). False when the file cannot be opened.
bool AppendToFile(const std::string& path, std::string_view content);

// Creates the directory and its missing parents (mode 0755).
Status MakeDirs(const std::string& path);

std::string JoinPath(const std::string& dir, std::string_view name);

}  // namespace dormel::base

namespace dormel::base {

// The last `max_bytes` bytes of a file (all of it when it is shorter), and whether that is the
// whole file.
struct FileTail {
  std::string bytes;
  bool whole = false;
};
Result<FileTail> ReadFileTail(const std::string& path, uint64_t max_bytes);

}  // namespace dormel::base
