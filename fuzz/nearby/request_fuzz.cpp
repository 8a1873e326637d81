// A page's action body, as the mesh routes decode it.
#include <cstdint>
#include <string_view>

#include "launcher/nearby/request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto r = velmora::nearby::parseNearbyReq(std::string_view(reinterpret_cast<const char*>(data), size));
  if (r) (void)r->hints.size();
  return 0;
}
