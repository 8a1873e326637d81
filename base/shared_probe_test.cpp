#include "base/shared_probe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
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

// A one-time gate. Not std::latch: the Windows lane's library waits on atomics through a
// shared table of sleepers that can miss a wake-up, and a test hung there under load.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

TEST(SharedProbe, CallersDuringAProbeShareItsAnswer) {
  FakeClock clock;
  std::atomic<int> probes{0};
  Gate entered, release;
  SharedProbe probe(
      [&] {
        probes++;
        entered.open();
        release.wait();
        return true;
      },
      clock);
  std::vector<std::jthread> callers;
  std::atomic<int> opened{0};
  callers.emplace_back([&] { opened += probe.answer(); });
  entered.wait();
  for (int i = 0; i < 8; i++) callers.emplace_back([&] { opened += probe.answer(); });
  release.open();
  callers.clear();
  EXPECT_EQ(probes, 1);
  EXPECT_EQ(opened, 9);
}

}  // namespace
}  // namespace velmora
