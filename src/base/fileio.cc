#include "base/fileio.h"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include "base/win32.h"
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace dormel::base {

namespace fs = std::filesystem;

namespace {

fs::path PathOf(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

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
  auto joined = PathOf(dir) / PathOf(std::string(name));
  auto u8 = joined.u8string();
  return std::string(u8.begin(), u8.end());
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

bool AppendToFile(const std::string& path, std::string_view content) {
#ifdef _WIN32
  HANDLE h = CreateFileW(Widen(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD wrote = 0;
  WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &wrote, nullptr);
  CloseHandle(h);
  return true;
#else
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ssize_t ignored = ::write(fd, content.data(), content.size());
  (void)ignored;
  ::close(fd);
  return true;
#endif
}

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
  std::ifstream in(fs::path(std::u8string(path.begin(), path.end())), std::ios::binary | std::ios::ate);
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
