#include "base/fileio.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "base/internal/fileio_detail.h"

namespace dormel::base {

namespace fs = std::filesystem;

fs::path PathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string Utf8Of(const fs::path& p) {
  auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(PathOf(path), ec));
}

Error OpError(std::string_view op, const std::string& path, const std::error_code& ec) {
  return MakeError(std::string(op) + " " + path + ": " + ec.message());
}

Error TooLarge(const std::string& path, uint64_t maxBytes) {
  if (maxBytes % (1 << 20) == 0) return MakeError(fmt::format("read {}: larger than {} MiB", path, maxBytes >> 20));
  return MakeError(fmt::format("read {}: larger than {} bytes", path, maxBytes));
}

std::string JoinPath(const std::string& dir, std::string_view name) {
  return Utf8Of(PathOf(dir) / PathOf(std::string(name)));
}

Result<void> MakeDirs(const std::string& path) {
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

Result<FileTail> ReadFileTail(const std::string& path, uint64_t maxBytes) {
  std::ifstream in(PathOf(path), std::ios::binary | std::ios::ate);
  if (!in) return std::unexpected(MakeError("open " + path + ": cannot open file"));
  auto size = static_cast<uint64_t>(std::streamoff(in.tellg()));
  uint64_t take = std::min(size, maxBytes);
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
