#ifndef _WIN32
#error "Windows only; other builds use fileio_posix.cc"
#endif

#include <windows.h>

#include <algorithm>

#include "base/fileio.h"
#include "base/internal/fileio_detail.h"
#include "base/unique_handle.h"
#include "base/win32.h"

namespace dormel::base {

namespace {

std::error_code LastError() { return {static_cast<int>(GetLastError()), std::system_category()}; }

struct FileTraits {
  using Handle = HANDLE;
  static HANDLE None() { return INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { CloseHandle(h); }
};
using File = UniqueHandle<FileTraits>;

File Open(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
  return File(CreateFileW(Widen(path).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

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

Result<std::string> ReadWholeFile(const std::string& path, uint64_t maxBytes) {
  // Opening a directory fails as "access denied": say what it is, as the POSIX build does.
  DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return std::unexpected(OpError("read", path, std::make_error_code(std::errc::is_a_directory)));
  }
  File f = Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
  if (!f) return std::unexpected(OpError("open", path, LastError()));
  if (GetFileType(f.Get()) != FILE_TYPE_DISK) {
    return std::unexpected(OpError("read", path, std::make_error_code(std::errc::invalid_argument)));
  }
  if (SizeOf(f.Get()) > maxBytes) return std::unexpected(TooLarge(path, maxBytes));
  std::string out;
  char buf[65536];
  DWORD got = 0;
  bool ok = true;
  while ((ok = ReadFile(f.Get(), buf, sizeof buf, &got, nullptr)) && got > 0) {
    if (got > maxBytes - out.size()) return std::unexpected(TooLarge(path, maxBytes));
    out.append(buf, got);
  }
  if (!ok) return std::unexpected(OpError("read", path, LastError()));
  return out;
}

Result<void> AtomicReplace(const std::string& path, std::string_view content) {
  std::string tmp = path + ".tmp";
  Result<void> done;
  {
    File f = Open(tmp, GENERIC_WRITE, 0, CREATE_ALWAYS);
    if (!f) return std::unexpected(OpError("open", tmp, LastError()));
    while (done && !content.empty()) {
      DWORD wrote = 0;
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(content.size(), 1u << 30));
      if (!WriteFile(f.Get(), content.data(), chunk, &wrote, nullptr)) {
        done = std::unexpected(OpError("write", tmp, LastError()));
      }
      content.remove_prefix(wrote);
    }
    if (done && !FlushFileBuffers(f.Get())) done = std::unexpected(OpError("sync", tmp, LastError()));
  }
  if (done &&
      !MoveFileExW(Widen(tmp).c_str(), Widen(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    done = std::unexpected(OpError("rename", tmp, LastError()));
  }
  if (!done) DeleteFileW(Widen(tmp).c_str());
  return done;
}

Result<void> AppendLine(const std::string& path, std::string_view line) {
  File f = Open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS);
  if (!f) return std::unexpected(OpError("open", path, LastError()));
  uint64_t size = SizeOf(f.Get());
  char last = '\n';
  if (size > 0 && !ReadAt(f.Get(), size - 1, &last, 1)) last = 0;
  std::string content(last == '\n' ? 0 : 1, '\n');
  content.append(line);
  if (WriteAt(f.Get(), size, content)) return {};
  auto ec = LastError();
  CutTo(f.Get(), size);
  return std::unexpected(OpError("write", path, ec));
}

}  // namespace dormel::base
