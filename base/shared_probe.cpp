/*
 * Runs the probe outside the lock, with running_ marking it as in flight, so later callers can
 * enter and wait on done_ instead of starting a second one.
 */
#include "base/shared_probe.h"

#include <utility>

namespace velmora {

SharedProbe::SharedProbe(std::function<bool()> probe, Clock& clock, std::chrono::milliseconds maxAge)
    : probe_(std::move(probe)), clock_(clock), maxAge_(maxAge) {}

bool SharedProbe::answer() {
  MutexLock lock(mu_);
  if (last_ && clock_.now() - lastAt_ < maxAge_) return *last_;
  if (running_) {
    uint64_t round = rounds_;
    // Compares rounds, not running_, which a newer probe may have set again before this waiter
    // wakes.
    done_.wait(lock, [&]() REQUIRES(mu_) { return rounds_ != round; });
    return *last_;
  }
  running_ = true;
  lock.unlock();
  bool answer = probe_();
  lock.lock();
  running_ = false;
  last_ = answer;
  lastAt_ = clock_.now();
  ++rounds_;
  done_.notify_all();
  return answer;
}

}  // namespace velmora
