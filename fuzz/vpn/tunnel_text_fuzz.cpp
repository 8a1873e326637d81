// What the tunnel check reads from outside: the body an IP-echo service answers and the
// tunnel configuration. Neither may crash the parsers, and an accepted address must be a
// plain literal (no blanks, no markup, no zone).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "launcher/vpn/endpoint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (velmora::vpn::isIPAddress(text)) {
    if (text.empty() || text.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos)
      std::abort();
  }
  (void)velmora::vpn::endpointHost(text);
  (void)velmora::vpn::splitHostPort(text);
  return 0;
}
