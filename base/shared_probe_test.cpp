#include "base/shared_probe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

namespace velmora {
namespace {
using namespace std::chrono_literals;

TEST(SharedProbe, AnswerServesForASecondThenIsAskedAgain) {
  FakeClock clock;
  int probes = 0;
  bool up = true;
  SharedProbe probe([&] { return probes++, up; }, clock);
  EXPECT_TRUE(probe.answer());
  up = false;
  clock.advance(999ms);
  EXPECT_TRUE(probe.answer()) << "still the fresh answer";
  EXPECT_EQ(probes, 1);
  clock.advance(1ms);
  EXPECT_FALSE(probe.answer());
  EXPECT_EQ(probes, 2);
}

TEST(SharedProbe, CallersDuringAProbeShareItsAnswer) {
  FakeClock clock;
  std::atomic<int> probes{0};
  std::latch entered(1), release(1);
  SharedProbe probe(
      [&] {
        probes++;
        entered.count_down();
        release.wait();
        return true;
      },
      clock);
  std::vector<std::jthread> callers;
  std::atomic<int> opened{0};
  callers.emplace_back([&] { opened += probe.answer(); });
  entered.wait();
  for (int i = 0; i < 8; i++) callers.emplace_back([&] { opened += probe.answer(); });
  release.count_down();
  callers.clear();
  EXPECT_EQ(probes, 1);
  EXPECT_EQ(opened, 9);
}

}  // namespace
}  // namespace velmora
