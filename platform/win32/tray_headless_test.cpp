#include <gtest/gtest.h>

#include "platform/tray.h"
#include "tests/support/contracts/tray_host_contract.h"

namespace velmora::platform {
namespace {

struct ConsoleTrayTraits {
  std::unique_ptr<TrayHost> make() { return makeTrayHost(); }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, TrayHostContract, ConsoleTrayTraits);

}  // namespace
}  // namespace velmora::platform
