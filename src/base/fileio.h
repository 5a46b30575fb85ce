#pragma once

// Files on UTF-8 paths, the same on Linux and Windows: whole reads, atomic replacement, appended
// lines, a file's tail and folders.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace dormel::base {

// Paths are UTF-8 text on every platform; these turn them into the library's paths and back.
std::filesystem::path PathOf(const std::string& utf8);
std::string Utf8Of(const std::filesystem::path& p);

// Something is at the path: a file, a directory, or a link, also one that leads nowhere; false
// also when it cannot be told.
bool Exists(const std::string& path);

// The bytes of a regular file (or of the one a link leads to). Anything else, or a file longer
// than `maxBytes`, is an error that says so.
Result<std::string> ReadWholeFile(const std::string& path, uint64_t maxBytes = UINT64_MAX);

// Replaces `path` atomically: writes `path`.tmp (mode 0644), flushes it to disk, renames it over
// `path` and, where the platform needs it, syncs the directory. A reader sees the old content or
// the new content whole. When it fails, the .tmp file it made is removed again.
Result<void> AtomicReplace(const std::string& path, std::string_view content);

// Appends one line to a file opened for this call only (created with mode 0644), so that it
// always starts a line of its own: a line feed goes first when the file does not end in one.
// A write that falls short (a full disk) is undone, leaving the file as it was, and fails.
Result<void> AppendLine(const std::string& path, std::string_view line);

// Creates the directory and its missing parents (mode 0755).
Result<void> MakeDirs(const std::string& path);

std::string JoinPath(const std::string& dir, std::string_view name);

}  // namespace dormel::base

namespace dormel::base {

// The last `maxBytes` bytes of a file (all of it when it is shorter), and whether that is the
// whole file.
struct FileTail {
  std::string bytes;
  bool whole = false;
};
Result<FileTail> ReadFileTail(const std::string& path, uint64_t maxBytes);

}  // namespace dormel::base
