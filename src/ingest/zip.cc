#include "ingest/internal/zip.h"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <optional>

#include "base/ascii.h"
#include "base/bytes.h"
#include "base/format.h"
#include "ingest/internal/text.h"

namespace dormel::ingest {

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kDirectorySignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kEndSize = 22;
constexpr size_t kDirectorySize = 46;
constexpr size_t kLocalSize = 30;

uint16_t U16(std::string_view d, size_t at) { return base::LittleEndian<uint16_t>(d, at); }
uint32_t U32(std::string_view d, size_t at) { return base::LittleEndian<uint32_t>(d, at); }

std::unexpected<base::Error> Fail(std::string_view message) { return base::Fail(fmt::format("zip: {}", message)); }

std::unexpected<base::Error> EntryFail(const ZipEntry& e, std::string_view message) {
  return base::Fail(fmt::format("zip: entry {}: {}", base::Quote(e.name), message));
}

// The offset of the end-of-central-directory record, searched backwards over the comment.
std::optional<size_t> FindEnd(std::string_view d) {
  if (d.size() < kEndSize) return std::nullopt;
  size_t lowest = d.size() - kEndSize - std::min<size_t>(d.size() - kEndSize, 0xFFFF);
  for (size_t at = d.size() - kEndSize + 1; at-- > lowest;) {
    if (U32(d, at) == kEndSignature && at + kEndSize + U16(d, at + 20) <= d.size()) return at;
  }
  return std::nullopt;
}

// What went wrong in an inflate that ended with `rc`; empty when the entry inflated to exactly
// its declared size.
std::string InflateProblem(int rc, const z_stream& zs, bool beyond, uint64_t size) {
  if (beyond) return "data inflates beyond its declared size";
  switch (rc) {
    case Z_STREAM_END: return zs.total_out == size ? "" : "data is shorter than its declared size";
    case Z_DATA_ERROR: return fmt::format("corrupt compressed data ({})", zs.msg ? zs.msg : "invalid");
    case Z_MEM_ERROR: return "out of memory while inflating";
    default: return "compressed data ends too soon";
  }
}

base::Result<std::string> Inflate(std::string_view packed, const ZipEntry& e) {
  std::string out(e.size, '\0');
  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return EntryFail(e, "cannot start inflating");
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  zs.avail_in = static_cast<uInt>(packed.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&zs, Z_FINISH);
  bool beyond = false;
  if (rc == Z_BUF_ERROR && zs.avail_out == 0) {
    // The declared size is used up, so the stream must end here without further output.
    unsigned char probe[64];
    zs.next_out = probe;
    zs.avail_out = sizeof probe;
    rc = inflate(&zs, Z_FINISH);
    beyond = zs.avail_out != sizeof probe;
  }
  std::string problem = InflateProblem(rc, zs, beyond, e.size);
  inflateEnd(&zs);
  if (!problem.empty()) return EntryFail(e, problem);
  return out;
}

}  // namespace

base::Result<ZipArchive> OpenZip(std::string_view d) {
  std::optional<size_t> end = FindEnd(d);
  if (!end) return Fail("not a valid zip file");
  uint16_t disk = U16(d, *end + 4), directoryDisk = U16(d, *end + 6);
  uint16_t count = U16(d, *end + 10);
  uint32_t dirSize = U32(d, *end + 12), dirOffset = U32(d, *end + 16);
  if (count == 0xFFFF || dirSize == 0xFFFFFFFF || dirOffset == 0xFFFFFFFF) {
    return Fail("ZIP64 archives are not supported");
  }
  if (disk != 0 || directoryDisk != 0 || U16(d, *end + 8) != count) {
    return Fail("multi-disk archives are not supported");
  }
  if (uint64_t{dirOffset} + dirSize > *end) return Fail("central directory lies outside the file");

  ZipArchive zip{d, {}};
  std::string_view dir = d.substr(dirOffset, dirSize);
  uint64_t total = 0;
  size_t at = 0;
  for (uint16_t i = 0; i < count; ++i) {
    if (at + kDirectorySize > dir.size() || U32(dir, at) != kDirectorySignature) {
      return Fail("corrupt central directory");
    }
    size_t nameLen = U16(dir, at + 28), extraLen = U16(dir, at + 30), commentLen = U16(dir, at + 32);
    if (at + kDirectorySize + nameLen + extraLen + commentLen > dir.size()) {
      return Fail("corrupt central directory");
    }
    ZipEntry e;
    e.flags = U16(dir, at + 8);
    e.method = U16(dir, at + 10);
    e.crc32 = U32(dir, at + 16);
    e.compressedSize = U32(dir, at + 20);
    e.size = U32(dir, at + 24);
    e.localHeaderOffset = U32(dir, at + 42);
    e.name = dir.substr(at + kDirectorySize, nameLen);
    at += kDirectorySize + nameLen + extraLen + commentLen;
    if (e.compressedSize == 0xFFFFFFFF || e.size == 0xFFFFFFFF || e.localHeaderOffset == 0xFFFFFFFF) {
      return Fail("ZIP64 archives are not supported");
    }
    if (e.size > kMaxZipEntryBytes) {
      return EntryFail(e, fmt::format("inflates to {} bytes, more than the limit of {}", e.size, kMaxZipEntryBytes));
    }
    total += e.size;
    if (total > kMaxZipTotalBytes) {
      return Fail(fmt::format("entries inflate to more than the limit of {} bytes in all", kMaxZipTotalBytes));
    }
    zip.entries.push_back(std::move(e));
  }
  return zip;
}

const ZipEntry* FindZipEntry(const ZipArchive& zip, std::string_view name) {
  for (const ZipEntry& e : zip.entries) {
    if (base::EqualFoldASCII(e.name, name)) return &e;
  }
  return nullptr;
}

base::Result<std::string> ReadZipEntry(const ZipArchive& zip, const ZipEntry& e) {
  std::string_view d = zip.data;
  if (e.flags & 1) return EntryFail(e, "encrypted entries are not supported");
  if (e.method != 0 && e.method != 8) {
    return EntryFail(e, fmt::format("unsupported compression method {}", e.method));
  }
  uint64_t at = e.localHeaderOffset;
  if (at + kLocalSize > d.size() || U32(d, at) != kLocalSignature) {
    return EntryFail(e, "missing local header");
  }
  uint64_t start = at + kLocalSize + U16(d, at + 26) + U16(d, at + 28);
  if (start + e.compressedSize > d.size()) return EntryFail(e, "data lies outside the file");
  std::string_view packed = d.substr(start, e.compressedSize);

  std::string out;
  if (e.method == 0) {
    if (e.compressedSize != e.size) return EntryFail(e, "stored size does not match");
    out = std::string(packed);
  } else {
    out = DORMEL_TRY(Inflate(packed, e));
  }
  if (crc32(0, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size())) != e.crc32) {
    return EntryFail(e, "checksum mismatch");
  }
  return out;
}

}  // namespace dormel::ingest
