#pragma once
// A signal raised once and waited for by any number of tasks. Thread-safe.

#include <condition_variable>
#include <stop_token>

#include "base/mutex.h"

namespace velmora {

class OneShot {
 public:
  void raise() {
    {
      MutexLock lock(mu_);
      raised_ = true;
    }
    cv_.notify_all();
  }
  bool raised() const {
    MutexLock lock(mu_);
    return raised_;
  }
  // False when stop was requested first.
  bool wait(std::stop_token stop = {}) {
    MutexLock lock(mu_);
    return cv_.wait(lock, stop, [&]() REQUIRES(mu_) { return raised_; });
  }

 private:
  mutable Mutex mu_;
  std::condition_variable_any cv_;
  bool raised_ GUARDED_BY(mu_) = false;
};

}  // namespace velmora
