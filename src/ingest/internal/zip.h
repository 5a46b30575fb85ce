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
  std::string Name;
  uint16_t Flags = 0;
  uint16_t Method = 0;
  uint32_t Crc32 = 0;
  uint64_t CompressedSize = 0;
  uint64_t Size = 0;
  uint64_t LocalHeaderOffset = 0;
};

// A ZIP archive held in memory and its central directory.
struct ZipArchive {
  std::string_view Data;
  std::vector<ZipEntry> Entries;
};

// Reads the central directory. Refuses archives whose entries declare more than the limits.
base::Result<ZipArchive> OpenZip(std::string_view data);

// The entry of that name, compared without regard to ASCII case; null when there is none.
const ZipEntry* FindZipEntry(const ZipArchive& zip, std::string_view name);

// The entry's content: stored or deflated, checked against its declared size and CRC-32.
base::Result<std::string> ReadZipEntry(const ZipArchive& zip, const ZipEntry& entry);

}  // namespace dormel::ingest
