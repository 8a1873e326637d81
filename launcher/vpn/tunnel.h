#pragma once
// The tunnel child (wireproxy offering SOCKS5), its verification by exit address, the
// watchdog that reconnects a lost tunnel, and the tunnel state that the tray tip and the
// status service show. Thread-safe: everything that starts, stops or verifies the tunnel
// runs under tunnelMu; the state atomics may be read without it.
// Lock order of the launcher: profileMu (profiles) before tunnelMu, never the reverse;
// switchMu is taken alone.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/mutex.h"
#include "base/tasks.h"
#include "launcher/proc/child_job.h"
#include "launcher/proc/inventory.h"
#include "launcher/proc/step_fn.h"
#include "launcher/tray/ui.h"

namespace velmora::vpn {

struct TunnelOptions {
  std::filesystem::path installDir;  // holds the tunnel program and its configuration
  std::string socksAddr = "127.0.0.1:25344";
  std::vector<std::string> ipEchoURLs;
  std::string caFile;
};

// What the status service reads; Unix seconds, 0 for "never" / "not running".
struct TunnelStatus {
  int64_t since = 0;      // the current child's start
  bool up = false;        // last found working
  int64_t checkedAt = 0;  // last time it was found working
  bool wanted = false;    // the open Secure profile wants it
};

class Tunnel {
 public:
  Tunnel(TunnelOptions options, proc::Inventory& inventory, proc::ChildJob& job, tray::Ui& ui, Clock& clock,
         proc::StepFn step);
  ~Tunnel();
  Tunnel(const Tunnel&) = delete;
  Tunnel& operator=(const Tunnel&) = delete;

  // Makes sure our own child runs and the tunnel exits at the configured server. The
  // error is the text shown to the user.
  Status ensureTunnel();
  void stopWireproxy();
  // Brings the tunnel up when still wanted (start step "vpn tunnel"); on failure the
  // Secure browser stays open on a direct connection.
  void vpnUp();
  // Stops the tunnel and any stale child from the install folder; tip "VPN off".
  void vpnDown();
  // Stops the tunnel after the Secure browser closed; tip "VPN off".
  void stopTunnel();
  // Brings the tunnel to what tunnelWanted() says when the work starts (vpnUp when wanted,
  // else vpnDown), on this object's one switch worker. Requests made meanwhile fold into
  // one, and a burst of them settles first, so a storm of switches costs one thread, a few
  // restarts and ends in the last wanted state.
  void applyInBackground();

  // Re-checks the tunnel every 3 s for the life of this object.
  void startWatchdog();

  // Written by the profiles under profileMu, read here and by the status service.
  std::atomic<bool>& tunnelWanted() { return tunnelWanted_; }
  TunnelStatus status() const;
  // The Endpoint host of the configuration; "" when it cannot be read.
  std::string exitIP() const;
  bool confExists() const;

  // One watchdog period (exposed for tests that drive it without the timer).
  struct WatchdogState {
    std::optional<Clock::Time> lastCheck;  // nullopt: verify at once
    int failures = 0;
  };
  void watchdogPass(WatchdogState& state, std::stop_token stop);

 private:
  struct Wireproxy;

  std::filesystem::path confPath() const;
  bool ownAlive() const REQUIRES(tunnelMu_);
  Status startWireproxyLocked() REQUIRES(tunnelMu_);
  void stopWireproxyLocked() REQUIRES(tunnelMu_);
  Status ensureTunnelLocked() REQUIRES(tunnelMu_);
  void setVPN(bool up, const std::string& reason);
  // Waits while switches keep coming (at most 2 s); the count of requests then.
  uint64_t settleSwitches(uint64_t seen, std::stop_token stop);

  const TunnelOptions options_;
  proc::Inventory& inventory_;
  proc::ChildJob& job_;
  tray::Ui& ui_;
  Clock& clock_;
  proc::StepFn step_;

  Mutex tunnelMu_;
  std::unique_ptr<Wireproxy> wireproxy_ GUARDED_BY(tunnelMu_);

  std::atomic<int64_t> tunnelSince_{0};
  std::atomic<bool> tunnelUp_{false};
  std::atomic<int64_t> tunnelCheckedAt_{0};
  std::atomic<bool> tunnelWanted_{false};

  Mutex switchMu_;
  std::condition_variable_any switchWake_;
  uint64_t switchRequests_ GUARDED_BY(switchMu_) = 0;
  bool switchStarted_ GUARDED_BY(switchMu_) = false;

  TaskGroup tasks_;  // last member: its tasks use everything above
};

// The pause after the n-th consecutive failed reconnect: 2 s per failure, at most 20 s.
std::chrono::seconds reconnectPause(int failures);

}  // namespace velmora::vpn
