#pragma once
// The liveness signals of a profile and the tracker that turns a series of them into the
// decision that the browser is gone, with grace after a launch and after an early exit.
// Trackers are not thread-safe: their owner guards them (profileMu).

#include <chrono>
#include <string>

namespace velmora::proc {

struct LiveSignals {
  int procs = 0;        // browser processes whose image is one of the profile's executables
  int cmdArg = 0;       // other browser processes whose command line names the profile folder
  bool locked = false;  // the profile's lock file is held
  // False when the process table could not be read: then nothing is known, and what acts
  // on the browser being gone (the lifeguard, a relaunch, a file replaced under it) waits.
  bool known = true;

  // Unknown counts as running, so no caller stops or replaces anything on a guess.
  bool running() const { return !known || procs > 0 || cmdArg > 0 || locked; }
  // "exe-path procs=1, cmdline procs=0, parent.lock held=false"
  std::string toString() const;
};

inline constexpr std::chrono::seconds kLaunchGrace{25};
inline constexpr int kLockOnlyLimit = 40;
inline constexpr int kMissesNeeded = 3;

struct LiveTracker {
  using Time = std::chrono::steady_clock::time_point;
  Time launched{};  // last start by the launcher; Time{} before the first
  int misses = 0;
  bool seen = false;
  Time hold{};  // observations before this never count as misses
  int lockOnly = 0;
};

bool inGrace(const LiveTracker& tracker, LiveTracker::Time now);
// Records one observation; true when the profile is to be taken as gone.
bool observe(LiveTracker& tracker, LiveTracker::Time now, const LiveSignals& signals);

}  // namespace velmora::proc
