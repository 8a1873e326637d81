// The posted body of /radar/known, from a page.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "launcher/radar/routes.h"

using namespace velmora::radar;

// Applies a decoded body to a fresh radar fed one advert at address 1; if SetKnown accepts it, the
// list must have a first entry whose label stays within kMaxLabelBytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto body = decodeKnownBody(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!body) return 0;
  static velmora::FakeClock clock;
  Radar radar("", clock);
  velmora::platform::LeAdvert a;
  a.addr = 1;
  radar.FeedLE(a);
  if (radar.SetKnown(body->addr, body->known, body->label)) {
    auto list = radar.List();
    if (list.empty() || list[0].Label.size() > kMaxLabelBytes) __builtin_trap();
  }
  return 0;
}
