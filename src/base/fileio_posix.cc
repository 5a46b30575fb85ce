#ifdef _WIN32
#error "POSIX only; Windows builds fileio_windows.cc"
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/fileio.h"
#include "base/internal/fileio_detail.h"
#include "base/unique_handle.h"

namespace dormel::base {

namespace {

struct FdTraits {
  using Handle = int;
  static int None() { return -1; }
  static void Close(int fd) { ::close(fd); }
};
using Fd = UniqueHandle<FdTraits>;

std::error_code LastError() { return {errno, std::generic_category()}; }

Result<void> WriteAll(int fd, std::string_view content, const std::string& path) {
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

}  // namespace

Result<std::string> ReadWholeFile(const std::string& path, uint64_t maxBytes) {
  // Not blocking, so that a FIFO in the file's place cannot hold the open up.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return std::unexpected(OpError("open", path, LastError()));
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return std::unexpected(OpError("stat", path, LastError()));
  if (S_ISDIR(st.st_mode))
    return std::unexpected(OpError("read", path, std::make_error_code(std::errc::is_a_directory)));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(OpError("read", path, std::make_error_code(std::errc::invalid_argument)));
  if (static_cast<uint64_t>(st.st_size) > maxBytes) return std::unexpected(TooLarge(path, maxBytes));
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.Get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(OpError("read", path, LastError()));
    if (n == 0) return out;
    if (static_cast<uint64_t>(n) > maxBytes - out.size()) return std::unexpected(TooLarge(path, maxBytes));
    out.append(buf, static_cast<size_t>(n));
  }
}

Result<void> AtomicReplace(const std::string& path, std::string_view content) {
  std::string tmp = path + ".tmp";
  Result<void> done;
  {
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd) return std::unexpected(OpError("open", tmp, LastError()));
    done = WriteAll(fd.Get(), content, tmp);
    if (done && ::fsync(fd.Get()) != 0) done = std::unexpected(OpError("sync", tmp, LastError()));
  }
  if (done && ::rename(tmp.c_str(), path.c_str()) != 0) done = std::unexpected(OpError("rename", tmp, LastError()));
  if (!done) {
    ::unlink(tmp.c_str());
    return done;
  }
  // The rename itself reaches the disk only with the directory.
  std::string dir = Utf8Of(PathOf(path).parent_path());
  Fd dfd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dfd) ::fsync(dfd.Get());
  return {};
}

Result<void> AppendLine(const std::string& path, std::string_view line) {
  Fd fd(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (!fd) return std::unexpected(OpError("open", path, LastError()));
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return std::unexpected(OpError("stat", path, LastError()));
  char last = '\n';
  if (st.st_size > 0 && ::pread(fd.Get(), &last, 1, st.st_size - 1) != 1) last = 0;
  std::string content(last == '\n' ? 0 : 1, '\n');
  content.append(line);
  auto written = WriteAll(fd.Get(), content, path);
  if (!written) (void)::ftruncate(fd.Get(), st.st_size);
  return written;
}

}  // namespace dormel::base
