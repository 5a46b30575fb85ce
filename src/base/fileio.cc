#include "base/fileio.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include "base/win32.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace dormel::base {

namespace fs = std::filesystem;

fs::path PathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string Utf8Of(const fs::path& p) {
  auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

bool IsRegularFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(PathOf(path), ec);
}

namespace {

Error OpError(std::string_view op, const std::string& path, const std::error_code& ec) {
  return MakeError(std::string(op) + " " + path + ": " + ec.message());
}

#ifdef _WIN32
std::error_code LastError() { return {static_cast<int>(GetLastError()), std::system_category()}; }
#else
std::error_code LastError() { return {errno, std::generic_category()}; }

Status WriteAll(int fd, std::string_view content, const std::string& path) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(OpError("write", path, LastError()));
    }
    content.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}
#endif

}  // namespace

std::string JoinPath(const std::string& dir, std::string_view name) {
  return Utf8Of(PathOf(dir) / PathOf(std::string(name)));
}

Result<std::string> ReadWholeFile(const std::string& path) {
#ifdef _WIN32
  HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(OpError("open", path, LastError()));
  std::string out;
  char buf[65536];
  DWORD got = 0;
  bool ok = true;
  while ((ok = ReadFile(h, buf, sizeof buf, &got, nullptr)) && got > 0) out.append(buf, got);
  auto ec = LastError();
  CloseHandle(h);
  if (!ok) return std::unexpected(OpError("read", path, ec));
  return out;
#else
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(OpError("open", path, LastError()));
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      auto ec = LastError();
      ::close(fd);
      return std::unexpected(OpError("read", path, ec));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
#endif
}

Status AtomicReplace(const std::string& path, std::string_view content) {
  std::string tmp = path + ".tmp";
#ifdef _WIN32
  HANDLE h = CreateFileW(Widen(tmp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(OpError("open", tmp, LastError()));
  while (!content.empty()) {
    DWORD wrote = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(content.size(), 1u << 30));
    if (!WriteFile(h, content.data(), chunk, &wrote, nullptr)) {
      auto ec = LastError();
      CloseHandle(h);
      return std::unexpected(OpError("write", tmp, ec));
    }
    content.remove_prefix(wrote);
  }
  if (!FlushFileBuffers(h)) {
    auto ec = LastError();
    CloseHandle(h);
    return std::unexpected(OpError("sync", tmp, ec));
  }
  CloseHandle(h);
  if (!MoveFileExW(Widen(tmp).c_str(), Widen(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return std::unexpected(OpError("rename", tmp, LastError()));
  }
  return {};
#else
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(OpError("open", tmp, LastError()));
  auto written = WriteAll(fd, content, tmp);
  if (written && ::fsync(fd) != 0) written = std::unexpected(OpError("sync", tmp, LastError()));
  ::close(fd);
  if (!written) return written;
  if (::rename(tmp.c_str(), path.c_str()) != 0) return std::unexpected(OpError("rename", tmp, LastError()));
  // The rename itself reaches the disk only with the directory.
  std::string dir = PathOf(path).parent_path().string();
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
#endif
}

#ifdef _WIN32
namespace {

bool ReadAt(HANDLE h, uint64_t at, char* buf, DWORD n) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(at);
  o.OffsetHigh = static_cast<DWORD>(at >> 32);
  DWORD got = 0;
  return ReadFile(h, buf, n, &got, &o) && got == n;
}

bool WriteAt(HANDLE h, uint64_t at, std::string_view content) {
  while (!content.empty()) {
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(at);
    o.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD wrote = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(content.size(), 1u << 30));
    if (!WriteFile(h, content.data(), chunk, &wrote, &o) || wrote == 0) return false;
    content.remove_prefix(wrote);
    at += wrote;
  }
  return true;
}

bool CutTo(HANDLE h, uint64_t size) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(size);
  return SetFilePointerEx(h, to, nullptr, FILE_BEGIN) && SetEndOfFile(h);
}

uint64_t SizeOf(HANDLE h) {
  LARGE_INTEGER size{};
  GetFileSizeEx(h, &size);
  return static_cast<uint64_t>(size.QuadPart);
}

}  // namespace

bool AppendLine(const std::string& path, std::string_view line) {
  HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  uint64_t size = SizeOf(h);
  char last = '\n';
  if (size > 0 && !ReadAt(h, size - 1, &last, 1)) last = 0;
  std::string content(last == '\n' ? 0 : 1, '\n');
  content.append(line);
  bool ok = WriteAt(h, size, content);
  if (!ok) CutTo(h, size);
  CloseHandle(h);
  return ok;
}

Result<uint64_t> ReplaceTail(const std::string& path, uint64_t size, std::string_view old_tail,
                             std::string_view new_tail) {
  HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(OpError("open", path, LastError()));
  std::string tail(old_tail.size(), '\0');
  if (SizeOf(h) != size || size < old_tail.size() ||
      !ReadAt(h, size - old_tail.size(), tail.data(), static_cast<DWORD>(tail.size())) || tail != old_tail) {
    CloseHandle(h);
    return Fail(path + ": changed on disk");
  }
  uint64_t at = size - old_tail.size();
  if (!WriteAt(h, at, new_tail) || !FlushFileBuffers(h)) {
    auto ec = LastError();
    CutTo(h, at);
    WriteAt(h, at, old_tail);
    CloseHandle(h);
    return std::unexpected(OpError("write", path, ec));
  }
  CloseHandle(h);
  return at + new_tail.size();
}
#else
bool AppendLine(const std::string& path, std::string_view line) {
  int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  struct stat st {};
  char last = '\n';
  bool known = ::fstat(fd, &st) == 0;
  if (known && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) != 1) last = 0;
  std::string content(last == '\n' ? 0 : 1, '\n');
  content.append(line);
  bool ok = known && WriteAll(fd, content, path).has_value();
  if (!ok && known && ::ftruncate(fd, st.st_size) != 0) ok = false;
  ::close(fd);
  return ok;
}

Result<uint64_t> ReplaceTail(const std::string& path, uint64_t size, std::string_view old_tail,
                             std::string_view new_tail) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return std::unexpected(OpError("open", path, LastError()));
  struct stat st {};
  std::string tail(old_tail.size(), '\0');
  off_t at = static_cast<off_t>(size - old_tail.size());
  if (::fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) != size || size < old_tail.size() ||
      ::pread(fd, tail.data(), tail.size(), at) != static_cast<ssize_t>(tail.size()) || tail != old_tail) {
    ::close(fd);
    return Fail(path + ": changed on disk");
  }
  Status done;
  for (std::string_view rest = new_tail; done && !rest.empty();) {
    ssize_t n = ::pwrite(fd, rest.data(), rest.size(), at + static_cast<off_t>(new_tail.size() - rest.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) done = std::unexpected(OpError("write", path, n < 0 ? LastError() : std::make_error_code(std::errc::no_space_on_device)));
    else rest.remove_prefix(static_cast<size_t>(n));
  }
  if (done && ::fdatasync(fd) != 0) done = std::unexpected(OpError("sync", path, LastError()));
  if (!done) {
    // Put the old end back, so the file holds what it held before.
    if (::ftruncate(fd, at) == 0) (void)::pwrite(fd, old_tail.data(), old_tail.size(), at);
    ::close(fd);
    return std::unexpected(done.error());
  }
  ::close(fd);
  return static_cast<uint64_t>(at) + new_tail.size();
}
#endif

Status MakeDirs(const std::string& path) {
  std::error_code ec;
  fs::create_directories(PathOf(path), ec);
  if (ec) return std::unexpected(OpError("mkdir", path, ec));
#ifndef _WIN32
  if (!fs::is_directory(PathOf(path), ec)) {
    return std::unexpected(OpError("mkdir", path, std::make_error_code(std::errc::not_a_directory)));
  }
#endif
  return {};
}

}  // namespace dormel::base

#include <fstream>

namespace dormel::base {

Result<FileTail> ReadFileTail(const std::string& path, uint64_t max_bytes) {
  std::ifstream in(PathOf(path), std::ios::binary | std::ios::ate);
  if (!in) return std::unexpected(MakeError("open " + path + ": cannot open file"));
  auto size = static_cast<uint64_t>(std::streamoff(in.tellg()));
  uint64_t take = std::min(size, max_bytes);
  FileTail tail;
  tail.whole = take == size;
  tail.bytes.resize(take);
  in.seekg(static_cast<std::streamoff>(size - take));
  if (!in.read(tail.bytes.data(), static_cast<std::streamsize>(take))) {
    return std::unexpected(MakeError("read " + path + ": read failed"));
  }
  return tail;
}

}  // namespace dormel::base
