#include "platform/netsh_wifi.h"
#include "platform/process.h"
#include "platform/wifi.h"

namespace velmora::platform {
namespace {

// netsh asks the WLAN service; one that hangs must not stall the watcher.
constexpr std::chrono::seconds kNetshLimit{15};

class NetshWifi final : public Wifi {
 public:
  explicit NetshWifi(Processes& processes) : processes_(processes) {}

  std::string current() override { return netsh::currentSsid(run({"wlan", "show", "interfaces"}).second); }

  std::vector<std::string> visible() override {
    return netsh::visibleSsids(run({"wlan", "show", "networks"}).second);
  }

  Status connect(const std::string& ssid) override {
    if (auto ok = checkSsid(ssid); !ok) return ok;
    return toolStatus("netsh", run(netsh::connectArgs(ssid)));
  }

 private:
  std::pair<int, std::string> run(std::vector<std::string> args) {
    return runTool(processes_, "netsh", std::move(args), kNetshLimit);
  }

  Processes& processes_;
};

}  // namespace

std::unique_ptr<Wifi> makeWifi(Processes& processes) { return std::make_unique<NetshWifi>(processes); }

}  // namespace velmora::platform
