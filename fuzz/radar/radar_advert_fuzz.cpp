// Raw LE advertising data from the air, parsed and classified; the first two bytes are the
// device's class of device seed and the rest the advertisement.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "launcher/radar/adv.h"
#include "launcher/radar/classify.h"

using namespace velmora::radar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  advData ad = parseAD(raw);
  RadarDev d;
  d.Name = ad.name;
  if (size >= 2) d.Cod = static_cast<uint32_t>(data[0]) << 8 | data[1];
  classify(d, &ad);
  if (d.Type.empty()) __builtin_trap();
  if (d.Type == "tracker" && !d.Tracker) __builtin_trap();
  for (const auto& u : ad.uuid128)
    if (u.size() != 36) __builtin_trap();
  pushRSSI(d, -60);
  double dist = estDist(measuredFor(d, &ad), d.RSSI, kPathLoss);
  if (dist < 0.1 || dist > 60) __builtin_trap();
  return 0;
}
