#include <gtest/gtest.h>

#include "platform/bluetooth.h"
#include "tests/support/contracts/bt_unavailable_contract.h"

namespace velmora::platform {
namespace {

// The Windows radio is not built yet, so the system radio is always the one without.
struct SystemBtTraits {
  static bool runnable() { return true; }
  std::unique_ptr<BtBackend> make() { return makeSystemBt(); }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, BtUnavailableContract, SystemBtTraits);

}  // namespace
}  // namespace velmora::platform
