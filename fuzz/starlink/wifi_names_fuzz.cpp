// Wi-Fi names as the network watcher meets them: nmcli's terse listing (the names are chosen
// by anyone within radio range) and the saved-networks file, and the Starlink test between
// them. Listed names come trimmed, non-empty and once each.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/strings.h"
#include "launcher/starlink/starlink.h"
#include "platform/posix/wifi_nmcli.h"
#include "platform/wifi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmora;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto saved = starlink::parseSaved(text);
  auto names = platform::nmcli::ssids(text);
  for (size_t i = 0; i < names.size(); i++) {
    const auto& name = names[i];
    if (name.empty() || trimSpace(name) != name) __builtin_trap();
    if (std::find(names.begin(), names.begin() + static_cast<ptrdiff_t>(i), name) !=
        names.begin() + static_cast<ptrdiff_t>(i))
      __builtin_trap();
    (void)platform::checkSsid(name);
    (void)starlink::isStarlinkSSID(name, saved);
  }
  auto active = platform::nmcli::activeSsid(text);
  if (trimSpace(active) != active) __builtin_trap();
  (void)starlink::isStarlinkSSID(active, saved);
  return 0;
}
