#include "base/hook.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace velmora {
namespace {

TEST(Hook, AbsentUntilPublishedThenReplacedWhole) {
  Hook<int(int)> hook;
  EXPECT_EQ(hook.get(), nullptr);
  hook.publish([](int x) { return x + 1; });
  auto first = hook.get();
  hook.publish([](int x) { return x * 10; });
  EXPECT_EQ((*first)(1), 2);  // a caller's copy survives the replacement
  EXPECT_EQ((*hook.get())(1), 10);
}

TEST(Hook, CallsRaceWithPublishing) {
  Hook<int()> hook;
  std::jthread writer([&](std::stop_token stop) {
    for (int i = 0; !stop.stop_requested(); i++) hook.publish([i] { return i; });
  });
  int seen = 0;
  for (int i = 0; i < 10000; i++) {
    if (auto f = hook.get()) seen = (*f)();
  }
  EXPECT_GE(seen, 0);
}

}  // namespace
}  // namespace velmora
