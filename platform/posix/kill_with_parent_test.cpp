#include <gtest/gtest.h>

#include <thread>

#include "platform/process.h"

namespace velmora::platform {
namespace {

// The parent-death signal follows the forking thread; a child started from a task that
// then ends must keep running.
TEST(KillWithParent, ChildOutlivesTheTaskThatStartedIt) {
  auto processes = makeProcesses();
  std::unique_ptr<Child> child;
  std::thread([&] {
    SpawnOptions o;
    o.program = "/bin/sleep";
    o.args = {"30"};
    o.killWithParent = true;
    auto c = processes->spawn(o);
    ASSERT_TRUE(c) << c.error().message();
    child = std::move(*c);
  }).join();
  ASSERT_TRUE(child);
  EXPECT_EQ(child->waitFor(std::chrono::milliseconds(300)), std::nullopt);
  ASSERT_TRUE(child->kill());
  EXPECT_EQ(child->wait(), -1);
}

}  // namespace
}  // namespace velmora::platform
