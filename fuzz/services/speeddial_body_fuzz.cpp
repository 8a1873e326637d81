// The speed dial's posted body: JSON from a page, decoded and cleaned into tiles.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.h"
#include "launcher/services/speed_dial.h"

using namespace velmora::services;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto doc = velmora::parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!doc) return 0;
  const velmora::Json* list = velmora::findMember(*doc, "Tiles");
  auto tiles = decodeTiles(list != nullptr ? *list : *doc);
  if (!tiles) return 0;
  auto clean = cleanTiles(*tiles);
  if (clean.size() > kMaxTiles) __builtin_trap();
  for (const auto& t : clean) {
    if (t.url.size() > kMaxUrlBytes || (!t.icon.empty() && t.icon.size() > kMaxIconBytes)) __builtin_trap();
  }
  // Cleaning is idempotent: a stored list reads back the same.
  if (cleanTiles(clean) != clean) __builtin_trap();
  return 0;
}
