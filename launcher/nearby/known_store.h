#pragma once
// "bt-known.json": the devices that run the mesh's feed service, remembered across restarts.
// A JSON array sorted by address, indented one blank per level, written owner-only.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velmora::nearby {

inline constexpr std::string_view kKnownFile = "bt-known.json";

struct BtKnown {
  std::string addr;
  std::string name;
  std::string feedId;
  std::string lanKey;
  int64_t last = 0;  // Unix milliseconds it was last remembered
  bool operator==(const BtKnown&) const = default;
};

// By upper-case address.
using KnownDevices = std::map<std::string, BtKnown>;

// Entries without "addr" are skipped; anything that is no array of records gives an empty store.
KnownDevices parseKnown(std::string_view text);
std::string encodeKnown(const KnownDevices& known);
// A missing or broken file gives an empty store.
KnownDevices loadKnown(const std::filesystem::path& path);
Status saveKnown(const std::filesystem::path& path, const KnownDevices& known);

}  // namespace velmora::nearby
