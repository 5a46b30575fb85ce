#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace dormel::ingest {

// What one entry, and all entries together, may inflate to. A small upload can otherwise
// inflate to gigabytes.
inline constexpr uint64_t kMaxZipEntryBytes = 32 << 20;
inline constexpr uint64_t kMaxZipTotalBytes = 64 << 20;

struct ZipEntry {
  std::string name;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t crc32 = 0;
  uint64_t compressedSize = 0;
  uint64_t size = 0;
  uint64_t localHeaderOffset = 0;
};

// A ZIP archive held in memory and its central directory.
struct ZipArchive {
  std::string_view data;
  std::vector<ZipEntry> entries;
};

// Reads the central directory. Refuses archives whose entries declare more than the limits.
base::Result<ZipArchive> OpenZip(std::string_view data);

// The entry of that name, compared without regard to ASCII case; null when there is none.
const ZipEntry* FindZipEntry(const ZipArchive& zip, std::string_view name);

// The entry's content: stored or deflated, checked against its declared size and CRC-32.
base::Result<std::string> ReadZipEntry(const ZipArchive& zip, const ZipEntry& entry);

}  // namespace dormel::ingest
