#pragma once
// Waiting in tests for what other threads or processes make true: the condition is polled
// until it holds or the deadline passes, and its last value is returned. A wait for time
// to pass on a clock the code takes from outside drives a FakeClock instead.

#include <chrono>
#include <thread>

namespace velmora::testing {

inline constexpr std::chrono::milliseconds kEventually{5000};

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds deadline = kEventually) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

}  // namespace velmora::testing
