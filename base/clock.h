#pragma once
// The injectable clock. Behaviour that depends on time takes a Clock&; tests pass a
// FakeClock and move it instead of sleeping. Both are thread-safe.

#include <chrono>
#include <condition_variable>
#include <stop_token>

#include "base/mutex.h"

namespace velmora {

class Clock {
 public:
  using WallTime = std::chrono::system_clock::time_point;
  using Time = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual WallTime wallNow() const = 0;
  virtual Time now() const = 0;
  // Sleeps for d or until stop is requested; false when stopped early.
  virtual bool sleepFor(std::chrono::nanoseconds d, std::stop_token stop) = 0;
  bool sleepFor(std::chrono::nanoseconds d) { return sleepFor(d, std::stop_token{}); }
};

// The real clock, shared by the process.
Clock& systemClock();

class FakeClock final : public Clock {
 public:
  FakeClock();
  WallTime wallNow() const override;
  Time now() const override;
  using Clock::sleepFor;
  // Blocks until another thread advances the clock past the deadline.
  bool sleepFor(std::chrono::nanoseconds d, std::stop_token stop) override;
  void advance(std::chrono::nanoseconds d);
  // How many threads sit in sleepFor, so a test can wait until a task is parked.
  int sleepers() const;

 private:
  mutable Mutex mu_;
  std::condition_variable_any cv_;
  std::chrono::nanoseconds offset_ GUARDED_BY(mu_){0};
  int sleepers_ GUARDED_BY(mu_) = 0;
  const Time start_;
  const WallTime wallStart_;
};

}  // namespace velmora
