#pragma once
// The clock of a launcher on the simulated radio: the real clock moved forward by the
// milliseconds in "<air>/clock-offset" (absent: 0). End-to-end tests write the file to
// drive the radar's time (tracker follow alerts take ten minutes) without waiting. Only
// who can write the air folder, a test, can move it; sleeps take real time. Thread-safe.

#include <filesystem>

#include "base/clock.h"

namespace velmora::platform {

class SimAirClock final : public Clock {
 public:
  explicit SimAirClock(std::filesystem::path air) : air_(std::move(air)) {}
  WallTime wallNow() const override;
  Time now() const override;
  using Clock::sleepFor;
  bool sleepFor(std::chrono::nanoseconds d, std::stop_token stop) override;

  static void setOffset(const std::filesystem::path& air, std::chrono::milliseconds offset);

 private:
  std::chrono::milliseconds offset() const;
  const std::filesystem::path air_;
};

}  // namespace velmora::platform
