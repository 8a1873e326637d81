/*
 * Supplies real time from the standard clocks, and a hand-moved time for tests. The fake derives
 * wall and steady time from one mutex-guarded offset, so both move together. Its sleepers wait on
 * a condition variable until advance() carries that offset to their deadline or stop is requested.
 */
#include "base/clock.h"

namespace velmora {
namespace {

class SystemClock final : public Clock {
 public:
  WallTime wallNow() const override { return std::chrono::system_clock::now(); }
  Time now() const override { return std::chrono::steady_clock::now(); }
  bool sleepFor(std::chrono::nanoseconds d, std::stop_token stop) override {
    Mutex mu;
    std::condition_variable_any cv;
    MutexLock lock(mu);
    // The predicate never holds, so a spurious wakeup resumes the wait and the result rests on the
    // stop token alone.
    return !cv.wait_for(lock, stop, d, [] { return false; }) && !stop.stop_requested();
  }
};

}  // namespace

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

FakeClock::FakeClock()
    : start_(std::chrono::steady_clock::time_point{} + std::chrono::hours(1000)),
      wallStart_(std::chrono::sys_days{std::chrono::year{2026} / 1 / 1}) {}

Clock::WallTime FakeClock::wallNow() const {
  MutexLock lock(mu_);
  return wallStart_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(offset_);
}

Clock::Time FakeClock::now() const {
  MutexLock lock(mu_);
  return start_ + offset_;
}

bool FakeClock::sleepFor(std::chrono::nanoseconds d, std::stop_token stop) {
  MutexLock lock(mu_);
  auto deadline = offset_ + d;
  sleepers_++;
  cv_.notify_all();
  // Yields the predicate's final value, so a d of zero gives true even if stop was already
  // requested.
  bool reached = cv_.wait(lock, stop, [&]() REQUIRES(mu_) { return offset_ >= deadline; });
  sleepers_--;
  return reached;
}

void FakeClock::advance(std::chrono::nanoseconds d) {
  {
    MutexLock lock(mu_);
    offset_ += d;
  }
  cv_.notify_all();
}

int FakeClock::sleepers() const {
  MutexLock lock(mu_);
  return sleepers_;
}

}  // namespace velmora
