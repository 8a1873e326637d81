#include "launcher/step.h"

#include <thread>

#include <gtest/gtest.h>

#include "base/log.h"

namespace velmora::launcher {
namespace {
using namespace std::chrono_literals;

class LogLines {
 public:
  LogLines() {
    setLogCapture([this](std::string_view l) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(l.substr(20));  // without the date prefix
    });
  }
  ~LogLines() { setLogCapture(nullptr); }
  std::vector<std::string> lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

TEST(Step, WarnsOncePerPeriodAndReportsDuration) {
  LogLines log;
  FakeClock clock;
  std::atomic<bool> release{false};
  std::thread t([&] {
    auto r = step("sync config", 15s, [&]() -> Status {
      while (!release) std::this_thread::yield();
      return {};
    }, clock);
    EXPECT_TRUE(r);
  });
  for (int i = 0; i < 2; i++) {
    while (clock.sleepers() == 0) std::this_thread::yield();
    clock.advance(15s);
    while (log.lines().size() < static_cast<size_t>(2 + i)) std::this_thread::yield();
  }
  clock.advance(1234ms);
  release = true;
  t.join();
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "step sync config: start\n",
                             "step sync config: TIMEOUT - still running after 15s\n",
                             "step sync config: TIMEOUT - still running after 30s\n",
                             "step sync config: done in 31.234s\n",
                         }));
}

TEST(Step, FailureIsLoggedAndReturned) {
  LogLines log;
  FakeClock clock;
  auto r = step("job object", 5s, [&]() -> Status {
    clock.advance(250ms);
    return fail("access denied");
  }, clock);
  ASSERT_FALSE(r);
  EXPECT_EQ(log.lines().back(), "step job object: failed after 250ms: access denied\n");
}

}  // namespace
}  // namespace velmora::launcher
