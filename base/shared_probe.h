#pragma once
// A yes/no question about the system that a busy page asks on every request (is the
// tunnel's port open, is its configuration there): one probe runs at a time, and its answer
// serves every caller for up to a second. A port probe opens and closes a connection each
// time, so without this thousands of sockets would wait out their close. Thread-safe.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <optional>

#include "base/clock.h"
#include "base/mutex.h"

namespace velmora {

class SharedProbe {
 public:
  SharedProbe(std::function<bool()> probe, Clock& clock,
              std::chrono::milliseconds maxAge = std::chrono::seconds(1));

  // The last answer while it is fresh; otherwise the answer of the probe in flight, or of
  // a new one.
  bool answer();

 private:
  const std::function<bool()> probe_;
  Clock& clock_;
  const std::chrono::milliseconds maxAge_;
  Mutex mu_;
  std::condition_variable_any done_;
  bool running_ GUARDED_BY(mu_) = false;
  std::optional<bool> last_ GUARDED_BY(mu_);
  Clock::Time lastAt_ GUARDED_BY(mu_){};
  uint64_t rounds_ GUARDED_BY(mu_) = 0;  // probes finished, so waiters see theirs end
};

}  // namespace velmora
