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
  // A stored list reads back with the same tiles (a cut title may lose trailing blanks).
  auto again = cleanTiles(clean);
  if (again.size() != clean.size()) __builtin_trap();
  for (size_t i = 0; i < again.size(); i++) {
    if (again[i].url != clean[i].url || again[i].icon != clean[i].icon) __builtin_trap();
  }
  return 0;
}
