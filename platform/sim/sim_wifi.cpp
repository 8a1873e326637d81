/*
 * Holds the Wi-Fi state a test has set and lets a successful join change the current network. The
 * visible list is not consulted when joining, so a test may join a name it never listed.
 */
#include "platform/sim/sim_wifi.h"

#include <algorithm>
#include <iterator>

namespace velmora::platform {

void SimWifi::setCurrent(std::string ssid) {
  MutexLock lock(mu_);
  current_ = std::move(ssid);
}

void SimWifi::setVisible(std::vector<std::string> names) {
  MutexLock lock(mu_);
  visible_ = std::move(names);
}

void SimWifi::setConnectFails(bool fails) {
  MutexLock lock(mu_);
  connectFails_ = fails;
}

std::vector<std::string> SimWifi::attempts() const {
  MutexLock lock(mu_);
  return attempts_;
}

std::string SimWifi::current() {
  MutexLock lock(mu_);
  return current_;
}

std::vector<std::string> SimWifi::visible() {
  MutexLock lock(mu_);
  std::vector<std::string> names;
  // A hidden network has no name; the system tools leave it out.
  std::copy_if(visible_.begin(), visible_.end(), std::back_inserter(names),
               [](const std::string& name) { return !name.empty(); });
  return names;
}

Status SimWifi::connect(const std::string& ssid) {
  MutexLock lock(mu_);
  // A refused name returns here, before it is recorded.
  if (auto ok = checkSsid(ssid); !ok) return ok;
  attempts_.push_back(ssid);
  // A failed join still counts as an attempt, but the current network stays as it was.
  if (connectFails_) return fail("connect failed: " + ssid);
  current_ = ssid;
  return {};
}

}  // namespace velmora::platform
