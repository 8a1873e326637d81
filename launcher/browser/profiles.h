#pragma once
// Opening the two browser profiles, relaunching a browser that vanished after start,
// rolling back a new browser version that crashes at once, and ending the launcher when
// no browser is left. Thread-safe: browser starts run one at a time under startMu; the
// profile state is guarded by profileMu.
// Lock order: the install gate, then startMu (or switchMu), then profileMu, then tunnelMu
// (the tunnel's).

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/mutex.h"
#include "base/tasks.h"
#include "launcher/browser/browser_start.h"
#include "launcher/browser/install_gate.h"
#include "launcher/proc/inventory.h"
#include "launcher/proc/live_tracker.h"
#include "launcher/proc/step_fn.h"
#include "launcher/tray/ui.h"
#include "launcher/vpn/tunnel.h"
#include "launcher/vpn/vpn_setting.h"

namespace velmora::browser {

// What the profiles call in other rooms; empty functions are skipped.
struct ProfileHooks {
  proc::StepFn step;
  // Rewrites the Secure install's policies (configuration sync).
  std::function<Status()> syncSecurePolicies;
  // The whole configuration sync, after a rollback.
  std::function<void()> syncConfig;
  // The sync changed policies, autoconfig or prefs in this run.
  std::function<bool()> configChanged;
  // Runs the browser update script with its switches, waiting up to the given time (0: not
  // at all).
  std::function<void(std::chrono::seconds wait, const std::vector<std::string>& switches)> runUpdater;
  std::function<void()> showPendingNotice;
  std::function<void()> startFrameStyler;
};

inline constexpr std::chrono::seconds kLifeguardPeriod{3};
inline constexpr int kQuietPeriodsToExit = 3;

class Profiles {
 public:
  Profiles(proc::Inventory& inventory, BrowserStarter& starter, vpn::Tunnel& tunnel,
           vpn::VpnChoice& vpnChoice, InstallGate& gate, tray::Ui& ui, Clock& clock, ProfileHooks hooks);
  ~Profiles();
  Profiles(const Profiles&) = delete;
  Profiles& operator=(const Profiles&) = delete;

  // Opens profile ("turvaline" or "uhilduv") with an optional page. Waits until the
  // install gate is open; failures reach the user as a message box.
  void openProfile(std::string_view profile, std::string_view page);
  // Stores the VPN choice and applies it to a running Secure browser. A choice that could
  // not be stored is the error, and the tunnel stays as the stored choice has it.
  Status vpnSwitch(bool on);
  // Starts the lifeguard task: every 3 s, ends the launcher after three quiet periods.
  void startLifeguard();
  // One lifeguard period; true when it asked the tray to quit.
  bool lifeguardPass(int& quiet);
  // The tray's "Exit (closes the VPN)": the tunnel stops, browsers stay.
  void quitAll();

  bool anyLibreWolf(std::string_view profile) { return inventory_.anyLibreWolf(profile); }
  // Update work in progress (checks, rollbacks, package downloads and installs waiting for
  // the browsers to close); the launcher does not end while it is not 0.
  std::atomic<int>& updateBusy() { return updateBusy_; }
  // A copy of a profile's tracker (tests and diagnostics).
  proc::LiveTracker tracker(std::string_view profile);

  // Watches one browser process, started at startedAt, until it ends (or stop); the exit
  // code, nullopt when stopped first. An early clean exit starts a re-scan.
  std::optional<int> watchExit(const std::string& profile, platform::Child& child,
                               const std::vector<std::string>& args, Clock::Time startedAt,
                               std::stop_token stop);

 private:
  using Clk = std::chrono::steady_clock;
  // The steps of openProfile, in order; each locks profileMu only for the state it touches.
  bool beginOpen(const std::string& profile);
  void endOpen();
  std::filesystem::path makeProfileDir(std::string_view profile);
  void prepareSecure(bool wasOpen);
  static std::vector<std::string> browserArgs(const std::filesystem::path& profileDir, std::string_view page);
  void purgeCachesAfterRebrand(std::string_view profile, const std::filesystem::path& profileDir,
                               std::vector<std::string>& args);
  // The started browser; nullptr after telling the user why it could not start.
  std::shared_ptr<platform::Child> startOrTell(const std::string& profile,
                                               const std::vector<std::string>& args);
  Clock::Time recordStart(const std::string& profile, const proc::LiveSignals& before,
                          const platform::Child& child, std::string_view page);
  void startUpdateCheckOnce();

  void watchInBackground(const std::string& profile, std::shared_ptr<platform::Child> child,
                         std::vector<std::string> args, Clock::Time startedAt);
  void firstRunCheck(const std::string& profile, std::shared_ptr<platform::Child> child,
                     const std::vector<std::string>& args, Clock::Time startedAt, std::stop_token stop);
  void rescan(const std::string& profile, std::vector<std::string> args, std::chrono::nanoseconds lived,
              std::stop_token stop);
  void rollBack(const std::string& profile, const std::vector<std::string>& args);
  // A (re)start outside openProfile; the tracker is reset on success.
  Status restartLocked(const std::string& profile, const std::vector<std::string>& args) REQUIRES(profileMu_);
  Status runStep(std::string_view name, std::chrono::seconds timeout, const std::function<Status()>& action);
  bool configChanged() const { return hooks_.configChanged && hooks_.configChanged(); }

  proc::Inventory& inventory_;
  BrowserStarter& starter_;
  vpn::Tunnel& tunnel_;
  vpn::VpnChoice& vpnChoice_;
  InstallGate& gate_;
  tray::Ui& ui_;
  Clock& clock_;
  const ProfileHooks hooks_;

  Mutex startMu_;   // held for the length of one browser start or restart
  Mutex switchMu_;  // held for the length of one VPN switch
  Mutex profileMu_ ACQUIRED_AFTER(startMu_, switchMu_);
  std::map<std::string, proc::LiveTracker, std::less<>> trackers_ GUARDED_BY(profileMu_);
  std::map<std::string, bool, std::less<>> relaunched_ GUARDED_BY(profileMu_);
  bool lateRelaunchUsed_ GUARDED_BY(profileMu_) = false;
  bool updateCheckStarted_ GUARDED_BY(profileMu_) = false;
  bool quitting_ GUARDED_BY(profileMu_) = false;  // set by quitAll
  bool opening_ GUARDED_BY(profileMu_) = false;
  std::atomic<int> updateBusy_{0};

  TaskGroup tasks_;  // last: its tasks use everything above
};

}  // namespace velmora::browser
