/*
 * Keeps an LE scanner going from one background thread, which starts it, waits for its stop
 * report, pauses and starts it again. The scanner's callbacks hand adverts to the radar and pass
 * the stop report to the thread through stopped_, guarded by mu_.
 */
#include "launcher/radar/le_watcher.h"

#include "base/log.h"

namespace velmora::radar {

LeWatcher::LeWatcher(Radar& radar, std::unique_ptr<platform::LeScanner> scanner, Clock& clock)
    : radar_(radar), scanner_(std::move(scanner)), clock_(clock) {}

LeWatcher::~LeWatcher() {
  // The thread is joined before the final stop, so run cannot start the scanner again afterwards.
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
  scanner_->stop();
}

void LeWatcher::start() {
  thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

Status LeWatcher::runWatcher() {
  {
    MutexLock lock(mu_);
    // Cleared before the start, since clearing it later could erase a stop reported while the
    // scanner was still starting.
    stopped_ = false;
  }
  auto onAdvert = [this](const platform::LeAdvert& a) {
    // One bad event never stops the watcher.
    try {
      if (a.addr != 0) radar_.FeedLE(a);
    } catch (...) {
    }
  };
  auto onStopped = [this] {
    MutexLock lock(mu_);
    stopped_ = true;
    stoppedCv_.notify_all();
  };
  Status started;
  try {
    started = scanner_->start(onAdvert, onStopped);
  } catch (...) {
    started = fail(std::string(kPanicErr));
  }
  if (started) radar_.setLeStatus(LeStatus::kOn);
  return started;
}

void LeWatcher::run(std::stop_token stop) {
  while (!stop.stop_requested()) {
    if (auto st = runWatcher(); !st) {
      radar_.setLeStatus(LeStatus::kError);
      logf("radar: BLE watcher: {}", st.error().message());
      if (!clock_.sleepFor(kWatcherRetry, stop)) return;
      continue;
    }
    {
      MutexLock lock(mu_);
      if (!stoppedCv_.wait(lock, stop, [this]() REQUIRES(mu_) { return stopped_; })) return;
    }
    scanner_->stop();
    radar_.setLeStatus(LeStatus::kStopped);
    if (!clock_.sleepFor(kWatcherRestart, stop)) return;
  }
}

}  // namespace velmora::radar
