#include "platform/instance_lock.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace velmora::platform {
namespace {

TEST(InstanceLock, SecondHolderIsRefusedUntilReleased) {
  testing::TempDir dir;
  ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  auto first = acquireInstanceLock("Local\\VelmoraTest");
  ASSERT_TRUE(first) << first.error().message();
  auto second = acquireInstanceLock("Local\\VelmoraTest");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind(), ErrorKind::kExists);
  EXPECT_TRUE(acquireInstanceLock("Local\\VelmoraTestPortable")) << "other names are independent";
  first->reset();
  EXPECT_TRUE(acquireInstanceLock("Local\\VelmoraTest"));
}

}  // namespace
}  // namespace velmora::platform
