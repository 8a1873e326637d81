#include "launcher/proc/live_tracker.h"

#include <fmt/format.h>

namespace velmora::proc {

std::string LiveSignals::toString() const {
  if (!known) return fmt::format("process table not readable, parent.lock held={}", locked);
  return fmt::format("exe-path procs={}, cmdline procs={}, parent.lock held={}", procs, cmdArg, locked);
}

bool inGrace(const LiveTracker& tracker, LiveTracker::Time now) {
  bool launchedOnce = tracker.launched != LiveTracker::Time{};
  if (launchedOnce && now - tracker.launched < kLaunchGrace) return true;
  return now < tracker.hold;
}

bool observe(LiveTracker& tracker, LiveTracker::Time now, const LiveSignals& signals) {
  bool alive = false;
  if (signals.procs > 0 || signals.cmdArg > 0) {
    alive = true;
    tracker.lockOnly = 0;
  } else if (signals.locked) {
    ++tracker.lockOnly;
    alive = tracker.lockOnly <= kLockOnlyLimit;
  } else {
    tracker.lockOnly = 0;
  }
  if (alive) {
    tracker.misses = 0;
    tracker.seen = true;
    return false;
  }
  if (inGrace(tracker, now)) return false;
  ++tracker.misses;
  return tracker.misses >= kMissesNeeded;
}

}  // namespace velmora::proc
