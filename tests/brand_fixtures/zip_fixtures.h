#pragma once
// Zip archives for the branding tests: built in memory with libzip, and rearranged into
// the browser's optimized jar layout (central directory first).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::testing {

// One entry of an archive that makeZip writes: its name, bytes, method, mode and time.
struct ZipEntryToWrite {
  std::string name;
  std::string content;
  bool deflate = true;
  uint32_t unixMode = 0100644;
  uint16_t dosTime = 0x6000;  // 12:00:00
  uint16_t dosDate = 0x5a21;  // 2025-01-01
};

std::string makeZip(const std::vector<ZipEntryToWrite>& entries);

// The same archive as Mozilla's packager writes it optimized: a 4-byte preload size, the
// central directory and its end record, then the entries; no end record at the end.
std::string optimizedJar(std::string_view zip);

}  // namespace velmora::testing
