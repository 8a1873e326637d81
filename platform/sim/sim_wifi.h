#pragma once
// A scripted Wi-Fi double: tests set the current and visible networks and whether joining
// works, and read back which joins were attempted. Thread-safe.

#include <string>
#include <vector>

#include "base/mutex.h"
#include "platform/wifi.h"

namespace velmora::platform {

class SimWifi final : public Wifi {
 public:
  void setCurrent(std::string ssid);
  void setVisible(std::vector<std::string> names);
  void setConnectFails(bool fails);
  // Every name that reached the "tool": refused names are not among them.
  std::vector<std::string> attempts() const;

  std::string current() override;
  std::vector<std::string> visible() override;
  // Refuses bad names like the real tools; on success the network becomes current.
  Status connect(const std::string& ssid) override;

 private:
  mutable Mutex mu_;
  std::string current_ GUARDED_BY(mu_);
  std::vector<std::string> visible_ GUARDED_BY(mu_);
  std::vector<std::string> attempts_ GUARDED_BY(mu_);
  bool connectFails_ GUARDED_BY(mu_) = false;
};

}  // namespace velmora::platform
