#pragma once
// Bluetooth LE advertising data: the sections of one advertisement, parsed into the facts
// the classifier reads. Pure functions over outside bytes.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::radar {

// One received advertisement. Byte values are held as std::string.
struct advData {
  std::string name;             // local name (complete wins over shortened)
  std::optional<int> tx;        // advertised transmit power, dBm
  std::optional<int> measured;  // iBeacon power at 1 m, dBm (set by classify)
  uint16_t appearance = 0;      // GAP appearance
  bool hasAppearance = false;
  std::vector<uint16_t> uuid16;             // 16-bit service UUIDs, in order
  std::vector<std::string> uuid128;         // 128-bit service UUIDs, canonical text
  std::map<uint16_t, std::string> mfg;      // company ID -> bytes after it
  std::map<uint16_t, std::string> svcData;  // 16-bit UUID -> bytes after it
};

// Sections of (length, type, data); stops at a zero length or a length past the end.
advData parseAD(std::string_view raw);
// Adds one section to ad.
void addSection(advData& ad, uint8_t type, std::string_view data);
// The canonical text of a little-endian 128-bit UUID ("0000fe2c-0000-1000-8000-00805f9b34fb").
std::string uuid128(std::span<const uint8_t, 16> bytes);

}  // namespace velmora::radar
