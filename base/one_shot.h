#pragma once
// A signal raised once and waited for by any number of tasks. Thread-safe.

#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace velmora {

class OneShot {
 public:
  void raise() {
    {
      std::lock_guard lock(mu_);
      raised_ = true;
    }
    cv_.notify_all();
  }
  bool raised() const {
    std::lock_guard lock(mu_);
    return raised_;
  }
  // False when stop was requested first.
  bool wait(std::stop_token stop = {}) {
    std::unique_lock lock(mu_);
    return cv_.wait(lock, stop, [&] { return raised_; });
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable_any cv_;
  bool raised_ = false;  // guarded by mu_
};

}  // namespace velmora
