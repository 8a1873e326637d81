/*
 * Checks that sleeps end at their deadline or on a stop request, with a second thread as the
 * sleeper or the stopper.
 */
#include "base/clock.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/eventually.h"

namespace velmora {
namespace {
using namespace std::chrono_literals;

TEST(FakeClock, SleepEndsOnlyWhenAdvancedPastDeadline) {
  FakeClock clock;
  auto start = clock.now();
  std::atomic<bool> woke{false};
  std::jthread sleeper([&] {
    EXPECT_TRUE(clock.sleepFor(3s));
    woke = true;
  });
  // Advancing before the sleeper has fixed its deadline could put that at 2s + 3s = 5s, and the
  // total advance of 3s would leave join() hanging.
  EXPECT_TRUE(testing::eventually([&] { return clock.sleepers() > 0; }));
  clock.advance(2s);
  std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(woke);
  clock.advance(1s);
  sleeper.join();
  EXPECT_TRUE(woke);
  EXPECT_EQ(clock.now() - start, 3s);
}

TEST(FakeClock, StopTokenEndsSleep) {
  FakeClock clock;
  std::stop_source stop;
  std::jthread sleeper([&] { EXPECT_FALSE(clock.sleepFor(1h, stop.get_token())); });
  EXPECT_TRUE(testing::eventually([&] { return clock.sleepers() > 0; }));
  // The sleeper's destructor joins, so the test finishes only once this request has ended the
  // one-hour sleep.
  stop.request_stop();
}

TEST(SystemClock, StopTokenEndsSleepPromptly) {
  std::stop_source stop;
  auto t0 = std::chrono::steady_clock::now();
  std::jthread stopper([&] {
    std::this_thread::sleep_for(20ms);
    stop.request_stop();
  });
  EXPECT_FALSE(systemClock().sleepFor(10s, stop.get_token()));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  EXPECT_TRUE(systemClock().sleepFor(1ms));
}

}  // namespace
}  // namespace velmora
