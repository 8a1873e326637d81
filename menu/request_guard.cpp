#include "menu/request_guard.h"

#include "base/crypto.h"
#include "base/strings.h"

namespace velmora::menu {

RequestGuard::RequestGuard(uint16_t port, std::string key)
    : ipHost_("127.0.0.1:" + std::to_string(port)),
      nameHost_("localhost:" + std::to_string(port)),
      key_(std::move(key)) {}

bool RequestGuard::hostAllowed(std::string_view host) const {
  return host == ipHost_ || equalFoldAscii(host, nameHost_);
}

bool RequestGuard::originAllowed(std::string_view origin) const {
  if (origin.empty()) return true;
  if (!startsWithFold(origin, "http://")) return false;
  return hostAllowed(origin.substr(7));
}

bool RequestGuard::keyMatches(std::string_view given) const {
  return !key_.empty() && crypto::equalConstantTime(given, key_);
}

}  // namespace velmora::menu
