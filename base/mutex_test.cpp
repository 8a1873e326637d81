#include "base/mutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace velmora {
namespace {

// Holders that keep the lock longer than a waiter looks for it awake send the waiters to
// sleep: each unlock must wake one, and no two threads may hold it at once.
TEST(SpinMutexes, HoldersExcludeEachOtherAndSleepersAreWoken) {
  struct Shared {
    SpinMutex mu;
    int count GUARDED_BY(mu) = 0;
  } shared;
  constexpr int kThreads = 4, kRounds = 2000;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; t++) {
      threads.emplace_back([&shared] {
        for (int i = 0; i < kRounds; i++) {
          SpinMutexLock lock(shared.mu);
          int seen = shared.count;
          if (i % 200 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
          shared.count = seen + 1;
        }
      });
    }
  }
  SpinMutexLock lock(shared.mu);
  EXPECT_EQ(shared.count, kThreads * kRounds);
}

}  // namespace
}  // namespace velmora
