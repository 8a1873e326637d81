/*
 * Runs LeWatcher against a scripted scanner and a fake clock, so that restarts and retries are
 * tested without real waiting. The watcher works on its own thread, so the tests poll for a status
 * or a sleeping thread before they take the next step.
 */
#include "launcher/radar/le_watcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>

#include "tests/support/eventually.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velmora::radar {
namespace {
using namespace std::chrono_literals;

// A scanner that fails, throws or runs as the test says, and lets it stop itself.
class ScriptedScanner final : public platform::LeScanner {
 public:
  enum class Mode { kRun, kFail, kThrow };
  // Atomic because the test changes it while the watcher's thread reads it; starts is shared the
  // other way round.
  std::atomic<Mode> mode{Mode::kRun};
  std::atomic<int> starts{0};
  std::function<void()> stopped;
  platform::LeAdvertHandler advert;

  Status start(platform::LeAdvertHandler onAdvert, std::function<void()> onStopped) override {
    starts++;
    if (mode == Mode::kThrow) throw std::runtime_error("driver fault");
    if (mode == Mode::kFail) return fail("no adapter");
    advert = std::move(onAdvert);
    stopped = std::move(onStopped);
    return {};
  }
  void stop() override {}
};

class WatcherTest : public ::testing::Test {
 protected:
  WatcherTest() {
    auto s = std::make_unique<ScriptedScanner>();
    // The raw pointer is taken before ownership moves into the watcher, and stays valid as long as
    // watcher_ lives.
    scanner_ = s.get();
    watcher_ = std::make_unique<LeWatcher>(radar_, std::move(s), clock_);
  }
  bool statusBecomes(LeStatus s) {
    return velmora::testing::eventually([&] { return radar_.leStatus() == s; });
  }

  testing::TempDir dir_;
  FakeClock clock_;
  Radar radar_{dir_.path() / "radar.json", clock_};
  ScriptedScanner* scanner_ = nullptr;
  std::unique_ptr<LeWatcher> watcher_;
};

TEST_F(WatcherTest, StoppedScanIsRestartedAfterFifteenSeconds) {
  EXPECT_EQ(radar_.leStatus(), LeStatus::kOff);
  watcher_->start();
  ASSERT_TRUE(statusBecomes(LeStatus::kOn));
  platform::LeAdvert a;
  a.addr = 0xC0FFEE;
  a.rssi = -70;
  scanner_->advert(a);
  EXPECT_EQ(radar_.List().size(), 1u);
  scanner_->stopped();
  ASSERT_TRUE(statusBecomes(LeStatus::kStopped));
  // The status is published before the sleep begins. Advancing the clock before the thread sleeps
  // would start the wait from the later time, and the 15 seconds would not add up.
  ASSERT_TRUE(velmora::testing::eventually([&] { return clock_.sleepers() == 1; }));
  clock_.advance(14s);
  EXPECT_EQ(scanner_->starts, 1);
  clock_.advance(1s);
  ASSERT_TRUE(statusBecomes(LeStatus::kOn));
  EXPECT_EQ(scanner_->starts, 2);
}

TEST_F(WatcherTest, FailingOrThrowingStartIsRetriedEveryThirtySeconds) {
  testing::LogCapture log;
  scanner_->mode = ScriptedScanner::Mode::kThrow;
  watcher_->start();
  ASSERT_TRUE(statusBecomes(LeStatus::kError));
  ASSERT_TRUE(velmora::testing::eventually([&] { return clock_.sleepers() == 1; }));
  // Changed while the watcher sleeps, so the next start is sure to see the new mode.
  scanner_->mode = ScriptedScanner::Mode::kFail;
  clock_.advance(30s);
  // Both conditions are needed: one sleeper alone could still be the first wait, and two starts
  // alone could come before the second wait has begun.
  ASSERT_TRUE(velmora::testing::eventually([&] { return scanner_->starts == 2 && clock_.sleepers() == 1; }));
  scanner_->mode = ScriptedScanner::Mode::kRun;
  clock_.advance(30s);
  ASSERT_TRUE(statusBecomes(LeStatus::kOn));
  std::vector<std::string> lines = log.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines[0].find("radar: BLE watcher: panic in watcher"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("radar: BLE watcher: no adapter"), std::string::npos) << lines[1];
}

}  // namespace
}  // namespace velmora::radar
