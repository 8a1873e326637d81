#pragma once
// What every implementation of platform::BtBackend promises when it has no usable radio,
// as one typed test suite: every operation fails with "bluetooth unavailable" and list
// operations are empty, so the mesh and the radar run on without Bluetooth. An
// implementation's test file instantiates it with a traits type:
//
//   struct Traits {
//     // False where this machine's radio is usable, so the case cannot be made.
//     static bool runnable();
//     std::unique_ptr<BtBackend> make();
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Off, BtUnavailableContract, Traits);

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/bluetooth.h"

namespace velmora::platform {

template <class Traits>
class BtUnavailableContract : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Traits::runnable()) GTEST_SKIP() << "this machine has a usable Bluetooth radio";
    bt_ = traits_.make();
  }

  Traits traits_;
  std::unique_ptr<BtBackend> bt_;
};

TYPED_TEST_SUITE_P(BtUnavailableContract);

TYPED_TEST_P(BtUnavailableContract, EveryOperationFailsAndListsAreEmpty) {
  BtBackend& bt = *this->bt_;
  const std::string uuid = "d1ec7c0a-5e2b-4f61-a8d3-0c1f8b7e4f33";
  const std::string peer = "0A:00:00:00:00:0A";
  EXPECT_FALSE(bt.available());
  EXPECT_TRUE(bt.devices().empty());
  auto expectUnavailable = [](const char* what, const auto& result) {
    ASSERT_FALSE(result) << what;
    EXPECT_EQ(result.error().message(), kBtUnavailable) << what;
  };
  expectUnavailable("dial", bt.dial(peer, uuid, true));
  expectUnavailable("enableDiscovery", bt.enableDiscovery());
  expectUnavailable("hasService", bt.hasService(peer, uuid));
  expectUnavailable("inquiry", bt.inquiry(5));
  expectUnavailable("cached inquiry", bt.inquiry(0));
  expectUnavailable("listen", bt.listen(uuid, "feed", true, [](std::shared_ptr<Stream>, std::string) {}));
  EXPECT_TRUE(bt.regInfo().empty());
  bt.close();
  bt.close();
}

REGISTER_TYPED_TEST_SUITE_P(BtUnavailableContract, EveryOperationFailsAndListsAreEmpty);

}  // namespace velmora::platform
