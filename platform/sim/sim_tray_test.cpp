/*
 * Runs the shared tray host contract on the simulated tray, with make building a new one for each
 * call.
 */
#include "platform/sim/sim_tray.h"

#include <gtest/gtest.h>

#include "tests/support/contracts/tray_host_contract.h"

namespace velmora::platform {
namespace {

struct SimTrayTraits {
  std::unique_ptr<TrayHost> make() { return std::make_unique<SimTray>(); }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Sim, TrayHostContract, SimTrayTraits);

}  // namespace
}  // namespace velmora::platform
