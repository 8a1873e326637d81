// Icon files from the assets folder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/brand/pe/icon_group.h"

using namespace velmora::brand::pe;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  auto group = parseIco(bytes);
  if (!group) return 0;
  ResourceSet set;
  setIconGroup(set, ResName::of(1), 1033, *group);
  // Same name and language again, so this call runs on a set that already holds what the first one
  // put there, a state the first call never meets.
  setIconGroup(set, ResName::of(1), 1033, *group);
  (void)groupIconIds(set.find(ResName::of(kRtGroupIcon), ResName::of(1), 1033)->data);
  return 0;
}
