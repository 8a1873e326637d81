// Item IDs as pages send them: the root index and the unpadded URL-safe Base64 path.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "launcher/media/media.h"

using namespace velmora::media;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view id(reinterpret_cast<const char*>(data), size);
  auto parts = parseMediaID(id);
  if (!parts) return 0;
  if (parts->rel.empty() || parts->rel.find('\0') != std::string::npos) __builtin_trap();
  // What an ID names, named again, is the same file.
  auto again = parseMediaID(mediaID(static_cast<int>(parts->root), parts->rel));
  if (!again || again->root != parts->root || again->rel != parts->rel) __builtin_trap();
  return 0;
}
