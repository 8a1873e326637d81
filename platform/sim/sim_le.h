#pragma once
// The simulated radio's LE source, on the same air folder as SimBt. Every tick of the
// injected clock it hears each other device of the air once: the advertisement in
// "<device>/adv.json" when there is one, else a plain advert carrying the device's name
// (so two launchers on one air see each other). A file "le-stopped" in this device's own
// folder makes the platform stop the scan (the file is consumed). Thread-safe.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "base/clock.h"
#include "base/mutex.h"
#include "platform/le_scanner.h"

namespace velmora::platform {

class SimLe final : public LeScanner {
 public:
  static constexpr int kPlainRssi = -60;
  SimLe(std::filesystem::path air, std::string selfAddress, Clock& clock,
        std::chrono::milliseconds tick = std::chrono::milliseconds(250));
  ~SimLe() override;

  Status start(LeAdvertHandler onAdvert, std::function<void()> onStopped) override;
  void stop() override;

  // What a device in the air advertises (its addr names the device folder).
  static Status writeAdvert(const std::filesystem::path& air, const LeAdvert& advert);
  // Makes the scanner of the device at selfAddress stop at its next tick.
  static Status markStopped(const std::filesystem::path& air, const std::string& selfAddress);
  // Every advertisement of the air this device hears now.
  std::vector<LeAdvert> hear() const;

 private:
  void run(std::stop_token stop, LeAdvertHandler onAdvert, std::function<void()> onStopped);

  const std::filesystem::path air_;
  const std::string self_;  // canonical address
  Clock& clock_;
  const std::chrono::milliseconds tick_;
  Mutex mu_;
  std::jthread thread_ GUARDED_BY(mu_);
};

}  // namespace velmora::platform
