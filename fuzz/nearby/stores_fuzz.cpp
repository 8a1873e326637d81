// The mesh's two small stores as they may be found on disk: "bt-known.json" and
// "qv-owner.json"; a store that loads also encodes.
#include <cstdint>
#include <string_view>

#include "launcher/nearby/known_store.h"
#include "launcher/nearby/owner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto known = velmora::nearby::parseKnown(text);
  (void)velmora::nearby::encodeKnown(known);
  (void)velmora::nearby::parseOwnerFile(text);
  return 0;
}
