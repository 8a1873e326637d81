// "radar.json" as found on disk: decoded, and what decodes encodes and decodes again alike.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "launcher/radar/radar_json.h"

using namespace velmora::radar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto devs = decodeStore(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!devs) return 0;
  auto again = decodeStore(encodeStore(*devs));
  if (!again || again->size() != devs->size()) __builtin_trap();
  for (size_t i = 0; i < devs->size(); i++) {
    if ((*again)[i].Addr != (*devs)[i].Addr || (*again)[i].Count != (*devs)[i].Count) __builtin_trap();
  }
  return 0;
}
