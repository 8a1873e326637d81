/*
 * Runs the shared tray host contract against the host that makeTrayHost returns here, a new one
 * per make call.
 */
#include <gtest/gtest.h>

#include "platform/tray.h"
#include "tests/support/contracts/tray_host_contract.h"

namespace velmora::platform {
namespace {

struct HeadlessTrayTraits {
  std::unique_ptr<TrayHost> make() { return makeTrayHost(); }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Posix, TrayHostContract, HeadlessTrayTraits);

}  // namespace
}  // namespace velmora::platform
