/*
 * Runs the WifiContract suite against SimWifi: the traits turn each scripted situation into setter
 * calls on the double and hand back the join attempts it recorded.
 */
#include "platform/sim/sim_wifi.h"

#include <gtest/gtest.h>

#include "tests/support/contracts/wifi_contract.h"

namespace velmora::platform {
namespace {

struct SimWifiTraits {
  SimWifi sim;
  Wifi& wifi() { return sim; }
  void script(const std::string& current, const std::vector<std::string>& visible, bool joinWorks) {
    sim.setCurrent(current);
    sim.setVisible(visible);
    sim.setConnectFails(!joinWorks);
  }
  void noWifi() { script("", {}, false); }
  std::vector<std::string> joins() { return sim.attempts(); }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Sim, WifiContract, SimWifiTraits);

}  // namespace
}  // namespace velmora::platform
