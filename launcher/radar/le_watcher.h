#pragma once
// The radar's LE source: keeps one scanner running for the life of the owner, feeds every
// advertisement to the radar and publishes the watcher's state there ("on"; "error" and a
// retry after 30 s when the scanner cannot start; "stopped" and a new start after 15 s when
// the platform stops it). Thread-safe; the destructor stops and joins.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <stop_token>
#include <thread>

#include "base/clock.h"
#include "base/error.h"
#include "base/mutex.h"
#include "launcher/radar/radar.h"
#include "platform/le_scanner.h"

namespace velmora::radar {

inline constexpr std::chrono::seconds kWatcherRetry{30};
inline constexpr std::chrono::seconds kWatcherRestart{15};
inline constexpr std::string_view kPanicErr = "panic in watcher";

class LeWatcher {
 public:
  LeWatcher(Radar& radar, std::unique_ptr<platform::LeScanner> scanner, Clock& clock);
  ~LeWatcher();
  LeWatcher(const LeWatcher&) = delete;
  LeWatcher& operator=(const LeWatcher&) = delete;

  // startLE: starts the watcher task; call once.
  void start();

 private:
  void run(std::stop_token stop);
  // One scanner start; "on" when it scans.
  Status runWatcher();

  Radar& radar_;
  const std::unique_ptr<platform::LeScanner> scanner_;
  Clock& clock_;
  Mutex mu_;
  std::condition_variable_any stoppedCv_;
  bool stopped_ GUARDED_BY(mu_) = false;
  std::jthread thread_;
};

}  // namespace velmora::radar
