#include "launcher/step.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/eventually.h"
#include "tests/support/log_capture.h"

namespace velmora::launcher {
namespace {
using namespace std::chrono_literals;

using testing::LogCapture;

TEST(Step, WarnsOncePerPeriodAndReportsDuration) {
  LogCapture log;
  FakeClock clock;
  std::atomic<bool> release{false};
  std::thread t([&] {
    auto r = step(
        "sync config", 15s,
        [&]() -> Status {
          EXPECT_TRUE(testing::eventually([&] { return release.load(); }));
          return {};
        },
        clock);
    EXPECT_TRUE(r);
  });
  for (int i = 0; i < 2; i++) {
    EXPECT_TRUE(testing::eventually([&] { return clock.sleepers() > 0; }));
    clock.advance(15s);
    EXPECT_TRUE(testing::eventually([&] { return log.lines().size() >= static_cast<size_t>(2 + i); }));
  }
  clock.advance(1234ms);
  release = true;
  t.join();
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "step sync config: start",
                             "step sync config: TIMEOUT - still running after 15s",
                             "step sync config: TIMEOUT - still running after 30s",
                             "step sync config: done in 31.234s",
                         }));
}

TEST(Step, FailureIsLoggedAndReturned) {
  LogCapture log;
  FakeClock clock;
  auto r = step(
      "job object", 5s,
      [&]() -> Status {
        clock.advance(250ms);
        return fail("access denied");
      },
      clock);
  ASSERT_FALSE(r);
  EXPECT_EQ(log.lines().back(), "step job object: failed after 250ms: access denied");
}

}  // namespace
}  // namespace velmora::launcher
