#include "launcher/step.h"

#include <thread>

#include "base/format.h"
#include "base/log.h"

namespace velmora::launcher {
using namespace std::chrono_literals;

Status step(const std::string& name, std::chrono::nanoseconds stepTimeout,
            const std::function<Status()>& action, Clock& clock) {
  auto start = clock.now();
  logf("step {}: start", name);
  Status result;
  {
    std::jthread watcher([&](std::stop_token stop) {
      while (clock.sleepFor(stepTimeout, stop)) {
        logf("step {}: TIMEOUT - still running after {}", name,
             formatDuration(roundDuration(clock.now() - start, 1s)));
      }
    });
    result = action();
  }  // the watcher is stopped and joined here
  auto took = formatDuration(roundDuration(clock.now() - start, 1ms));
  if (result) {
    logf("step {}: done in {}", name, took);
  } else {
    logf("step {}: failed after {}: {}", name, took, result.error().message());
  }
  return result;
}

}  // namespace velmora::launcher
