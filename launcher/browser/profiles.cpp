#include "launcher/browser/profiles.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <system_error>

#include "base/file.h"
#include "base/format.h"
#include "base/log.h"
#include "launcher/browser/librewolf.h"
#include "launcher/vpn/vpn_setting.h"
#include "platform/dialogs.h"

namespace velmora::browser {
namespace fs = std::filesystem;
using std::chrono::seconds;

namespace {

constexpr seconds kEarlyExit{60};
constexpr seconds kEarlyExitAfterConfigChange{90};
constexpr seconds kExitHold{60};
constexpr int kRescanLooks = 3;
constexpr seconds kRescanPause{2};
constexpr seconds kQuickRelaunch{15};
constexpr seconds kRollbackWindow{10};
constexpr seconds kUpdateCheckDelay{20};
constexpr std::chrono::milliseconds kExitPoll{500};

std::string readOrEmpty(const fs::path& p) {
  auto text = readFile(p, 1 << 20);
  return text ? *text : "";
}

std::string wholeSeconds(std::chrono::nanoseconds d) { return formatDuration(roundDuration(d, seconds(1))); }

}  // namespace

Profiles::Profiles(Inventory& inventory, BrowserStarter& starter, vpn::Tunnel& tunnel, InstallGate& gate,
                   tray::Ui& ui, Clock& clock, ProfileHooks hooks)
    : inventory_(inventory),
      starter_(starter),
      tunnel_(tunnel),
      gate_(gate),
      ui_(ui),
      clock_(clock),
      hooks_(std::move(hooks)) {
  for (std::string_view p : launcher::kProfiles) {
    trackers_[std::string(p)] = {};
    relaunched_[std::string(p)] = false;
  }
}

Profiles::~Profiles() { tasks_.stopAndJoin(); }

Status Profiles::runStep(std::string_view name, seconds timeout, const std::function<Status()>& action) {
  return hooks_.step ? hooks_.step(name, timeout, action) : action();
}

LiveTracker Profiles::tracker(std::string_view profile) {
  std::lock_guard lock(profileMu_);
  return trackers_.find(profile)->second;
}

void Profiles::openProfile(std::string_view profileView, std::string_view page) {
  auto gate = gate_.browserStart();
  std::lock_guard lock(profileMu_);
  const std::string profile(profileView);
  // A request that waited at the gate while the user chose Exit opens nothing.
  if (quitting_) {
    logf("{}: not opened, the launcher is exiting", profile);
    return;
  }
  const launcher::Folders& folders = inventory_.folders();
  fs::path profileDir = folders.profileDir(profile);
  std::error_code ec;
  fs::create_directories(profileDir, ec);
  relaunched_[profile] = false;
  bool wasOpen = inventory_.anyLibreWolf(profile);

  if (profile == launcher::kSecure) {
    if (!wasOpen && hooks_.syncSecurePolicies)
      (void)runStep("policies", seconds(10), hooks_.syncSecurePolicies);
    bool want = vpn::vpnWanted(folders);
    tunnel_.tunnelWanted() = want;
    // The browser does not wait for the tunnel.
    if (want) {
      tunnel_.vpnUpInBackground();
    } else {
      tunnel_.vpnDownInBackground();
    }
  }

  std::vector<std::string> args = {std::string(librewolf::kWaitForBrowser),
                                   std::string(librewolf::kProfileFlag), profileDir.string()};
  if (!page.empty()) args.emplace_back(page);
  LiveSignals before = inventory_.profileSignals(profile);

  if (!wasOpen) {
    // A rebrand changes brand texts the browser caches; purge once per change.
    std::string installMark = readOrEmpty(folders.browserDir(profile) / librewolf::kBrandMarker);
    fs::path profileMark = profileDir / librewolf::kBrandMarker;
    if (installMark != readOrEmpty(profileMark)) {
      args.insert(args.begin(), std::string(librewolf::kPurgeCaches));
      (void)writeFileAtomic(profileMark, installMark);
    }
  }
  bool pending = fs::exists(folders.installDir / ".uuendus" / "uus.flag", ec);

  std::shared_ptr<platform::Child> child;
  Status started = runStep("start browser " + profile, seconds(15), [&]() -> Status {
    auto c = starter_.startBrowser(profile, args);
    if (!c) return fail(c.error());
    child = std::move(*c);
    return {};
  });
  if (!started) {
    std::string text = "Velmora could not be started:\n" + started.error().message();
    tasks_.spawn(
        [this, text](std::stop_token) { ui_.msgBox(text, "Velmora – error", platform::kMbIconError); });
    return;
  }
  LiveTracker& t = trackers_[profile];
  Clock::Time startedAt = clock_.now();
  t.launched = startedAt;
  t.misses = 0;
  bool openBefore = before.procs > 0 || before.cmdArg > 0;
  logf("opened {} {} (PID {}, browser already open before start: {}; lock file left over: {})", profile, page,
       child->pid(), openBefore, before.locked && !openBefore);
  tasks_.spawn([this](std::stop_token) { ui_.setEyes(true); });
  if (hooks_.startFrameStyler) hooks_.startFrameStyler();

  if (wasOpen || !pending) {
    watchInBackground(profile, child, args, startedAt);
  } else {
    tasks_.spawn([this, profile, child, args, startedAt](std::stop_token stop) {
      firstRunCheck(profile, child, args, startedAt, stop);
    });
  }
  if (!updateCheckStarted_ && hooks_.runUpdater) {
    updateCheckStarted_ = true;
    tasks_.spawn([this](std::stop_token stop) {
      if (clock_.sleepFor(kUpdateCheckDelay, stop)) hooks_.runUpdater(seconds(0), {"-Kontrolli"});
    });
  }
}

void Profiles::watchInBackground(const std::string& profile, std::shared_ptr<platform::Child> child,
                                 std::vector<std::string> args, Clock::Time startedAt) {
  tasks_.spawn([this, profile, child = std::move(child), args = std::move(args),
                startedAt](std::stop_token stop) { watchExit(profile, *child, args, startedAt, stop); });
}

std::optional<int> Profiles::watchExit(const std::string& profile, platform::Child& child,
                                       const std::vector<std::string>& args, Clock::Time startedAt,
                                       std::stop_token stop) {
  std::optional<int> code;
  while (!(code = child.waitFor(kExitPoll))) {
    if (stop.stop_requested()) return std::nullopt;
  }
  std::chrono::nanoseconds lived = clock_.now() - startedAt;
  logf("{}: librewolf PID {} exited after {}, exit code {} (0x{:X})", profile, child.pid(),
       wholeSeconds(lived), *code, static_cast<uint32_t>(*code));
  bool early = *code == librewolf::kCleanExit &&
               (lived < kEarlyExit || (configChanged() && lived < kEarlyExitAfterConfigChange));
  if (!early) return code;
  {
    std::lock_guard lock(profileMu_);
    LiveTracker& t = trackers_[profile];
    t.hold = std::max(t.hold, clock_.now() + kExitHold);
    t.misses = 0;
  }
  tasks_.spawn([this, profile, args, lived](std::stop_token s) { rescan(profile, args, lived, s); });
  return code;
}

Status Profiles::restartLocked(const std::string& profile, const std::vector<std::string>& args) {
  auto c = starter_.startBrowser(profile, args);
  if (!c) return fail(c.error());
  LiveTracker& t = trackers_[profile];
  t.launched = clock_.now();
  t.misses = 0;
  watchInBackground(profile, std::shared_ptr<platform::Child>(std::move(*c)), args, t.launched);
  return {};
}

void Profiles::rescan(const std::string& profile, std::vector<std::string> args,
                      std::chrono::nanoseconds lived, std::stop_token stop) {
  for (int look = 0; look < kRescanLooks; ++look) {
    if (!clock_.sleepFor(kRescanPause, stop)) return;
    LiveSignals s = inventory_.profileSignals(profile);
    if (s.running()) {
      logf("{}: browser still running after hand-off/restart ({})", profile, s.toString());
      return;
    }
  }
  auto gate = gate_.browserStart();
  std::lock_guard lock(profileMu_);
  bool late =
      lived > kQuickRelaunch && configChanged() && !lateRelaunchUsed_ && lived < kEarlyExitAfterConfigChange;
  bool eligible = (lived <= kQuickRelaunch || late) && !relaunched_[profile];
  if (!eligible || inventory_.profileSignals(profile).running()) {
    logf("{}: no librewolf left for this profile after re-scan", profile);
    return;
  }
  relaunched_[profile] = true;
  if (late) lateRelaunchUsed_ = true;
  std::erase(args, std::string(librewolf::kPurgeCaches));
  logf("{}: browser vanished {} after start without a crash code, starting it once more", profile,
       wholeSeconds(lived));
  if (Status s = restartLocked(profile, args); !s)
    logf("{}: relaunch failed: {}", profile, s.error().message());
}

void Profiles::firstRunCheck(const std::string& profile, std::shared_ptr<platform::Child> child,
                             const std::vector<std::string>& args, Clock::Time startedAt,
                             std::stop_token stop) {
  // The watcher hands its result over through this slot and wakes the 10 s wait.
  struct Slot {
    std::mutex mu;
    std::condition_variable cv;
    bool delivered = false;
    std::optional<int> code;
    std::stop_source arrived;
  };
  auto slot = std::make_shared<Slot>();
  tasks_.spawn([this, profile, child, args, slot, startedAt](std::stop_token s) {
    std::optional<int> code = watchExit(profile, *child, args, startedAt, s);
    {
      std::lock_guard lock(slot->mu);
      slot->code = code;
      slot->delivered = true;
    }
    slot->cv.notify_all();
    slot->arrived.request_stop();
  });
  fs::path flag = inventory_.folders().installDir / ".uuendus" / "uus.flag";
  std::error_code ec;
  bool windowPassed = clock_.sleepFor(kRollbackWindow, slot->arrived.get_token());
  if (stop.stop_requested()) return;
  if (windowPassed) {
    fs::remove(flag, ec);  // the new version is accepted
    return;                // the watcher goes on until the browser exits
  }
  std::optional<int> code;
  {
    std::unique_lock lock(slot->mu);
    slot->cv.wait(lock, [&] { return slot->delivered; });
    code = slot->code;
  }
  if (!code) return;  // stopped
  if (*code == librewolf::kCleanExit) {
    fs::remove(flag, ec);
    return;
  }
  logf("new browser version crashed (code {}), rolling back", *code);
  rollBack(profile, args);
}

void Profiles::rollBack(const std::string& profile, const std::vector<std::string>& args) {
  ++updateBusy_;
  struct Done {
    std::atomic<int>& busy;
    ~Done() { --busy; }
  } done{updateBusy_};
  {
    // No browser may start from the install while the old version is put back.
    auto work = gate_.installWork();
    if (hooks_.runUpdater) hooks_.runUpdater(seconds(120), {"-Tagasi"});
    if (hooks_.syncConfig) hooks_.syncConfig();
  }
  if (hooks_.showPendingNotice) hooks_.showPendingNotice();
  auto gate = gate_.browserStart();
  std::lock_guard lock(profileMu_);
  (void)restartLocked(profile, args);  // a failure is logged by the start itself
}

bool Profiles::lifeguardPass(int& quiet) {
  Clock::Time now = clock_.now();
  auto [s, c] = inventory_.bothProfileSignals();
  bool emptyS = false;
  bool emptyC = false;
  bool wanted = false;
  {
    std::lock_guard lock(profileMu_);
    LiveTracker& ts = trackers_[std::string(launcher::kSecure)];
    LiveTracker& tc = trackers_[std::string(launcher::kCompat)];
    bool goneS = observe(ts, now, s);
    bool goneC = observe(tc, now, c);
    if (tunnel_.tunnelWanted() && goneS) {
      logf("secure browser closed ({} checks, {}), stopping the tunnel", kMissesNeeded, s.toString());
      tunnel_.tunnelWanted() = false;
      tunnel_.stopTunnel();
    }
    wanted = tunnel_.tunnelWanted();
    emptyS = goneS || (!s.running() && !wanted && !inGrace(ts, now));
    emptyC = goneC || (!c.running() && !inGrace(tc, now));
  }
  ui_.setEyes(s.running() || c.running());
  if (emptyS && emptyC && !wanted && updateBusy_ == 0) {
    ++quiet;
  } else {
    quiet = 0;
  }
  if (quiet < kQuietPeriodsToExit) return false;
  logf("no browser left (secure: {}; compatible: {}), launcher exiting", s.toString(), c.toString());
  ui_.requestQuit();
  return true;
}

void Profiles::startLifeguard() {
  tasks_.spawn([this](std::stop_token stop) {
    int quiet = 0;
    while (clock_.sleepFor(kLifeguardPeriod, stop)) {
      if (lifeguardPass(quiet)) return;
    }
  });
}

void Profiles::quitAll() {
  {
    std::lock_guard lock(profileMu_);
    quitting_ = true;
    tunnel_.tunnelWanted() = false;
  }
  tunnel_.stopWireproxy();
  ui_.requestQuit();
}

void Profiles::vpnSwitch(bool on) {
  vpn::setVPNWanted(inventory_.folders(), on);
  bool secureOpen = false;
  {
    std::lock_guard lock(profileMu_);
    secureOpen = inventory_.anyLibreWolf(launcher::kSecure) || tunnel_.tunnelWanted();
    tunnel_.tunnelWanted() = on && secureOpen;
  }
  if (on && secureOpen) {
    tunnel_.vpnUpInBackground();
  } else if (!on) {
    tunnel_.vpnDownInBackground();
  }
}

}  // namespace velmora::browser
