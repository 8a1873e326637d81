#include "platform/wifi.h"

namespace velmora::platform {

Status checkSsid(std::string_view ssid) {
  if (ssid.find_first_of("\"\r\n") != std::string_view::npos) return fail("bad ssid", ErrorKind::kInvalid);
  return {};
}

}  // namespace velmora::platform
