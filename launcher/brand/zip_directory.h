#pragma once
// A bounds-checked reader of a zip archive's entries, held in memory. It reads standard
// archives and the browser's optimized jar layout, whose central directory comes first
// (after a 4-byte preload size) and which general zip libraries refuse.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace velmora::brand {

struct ZipEntry {
  std::string name;
  uint16_t madeBy = 0;  // the high byte is the system whose attributes these are
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t dosTime = 0;
  uint16_t dosDate = 0;
  uint32_t crc = 0;
  uint32_t compressedSize = 0;
  uint32_t size = 0;
  uint32_t externalAttributes = 0;
  uint64_t dataOffset = 0;  // where the compressed bytes start
};

inline constexpr uint16_t kStored = 0;
inline constexpr uint16_t kDeflated = 8;

// The entries in stored order. Every local header is checked against its entry and every
// entry's data must lie inside the archive.
Result<std::vector<ZipEntry>> readZipDirectory(std::string_view archive);

// The compressed bytes of an entry, as stored.
std::string_view rawData(std::string_view archive, const ZipEntry& entry);

// The content of a stored or deflated entry, checked against its size and CRC-32.
Result<std::string> readEntry(std::string_view archive, const ZipEntry& entry);

}  // namespace velmora::brand
