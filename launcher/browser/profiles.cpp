#include "launcher/browser/profiles.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <system_error>

#include "base/file.h"
#include "base/format.h"
#include "base/log.h"
#include "base/path.h"
#include "launcher/common/texts.h"
#include "launcher/proc/librewolf.h"
#include "platform/atomic_write.h"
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

Profiles::Profiles(proc::Inventory& inventory, BrowserStarter& starter, vpn::Tunnel& tunnel,
                   vpn::VpnChoice& vpnChoice, InstallGate& gate, tray::Ui& ui, Clock& clock,
                   ProfileHooks hooks)
    : inventory_(inventory),
      starter_(starter),
      tunnel_(tunnel),
      vpnChoice_(vpnChoice),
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

proc::LiveTracker Profiles::tracker(std::string_view profile) {
  MutexLock lock(profileMu_);
  return trackers_.find(profile)->second;
}

// One open, step by step. Opens (and restarts) run one at a time under startMu_; the
// profile state is locked only while a step reads or writes it, so the lifeguard and the
// exit watchers never wait for a start that can take 15 s.
void Profiles::openProfile(std::string_view profileView, std::string_view page) {
  auto gate = gate_.browserStart();
  MutexLock serial(startMu_);
  const std::string profile(profileView);
  if (!beginOpen(profile)) return;
  struct EndOpen {
    Profiles& profiles;
    ~EndOpen() { profiles.endOpen(); }
  } endOpen{*this};

  fs::path profileDir = makeProfileDir(profile);
  bool wasOpen = inventory_.anyLibreWolf(profile);
  if (profile == launcher::kSecure) prepareSecure(wasOpen);
  std::vector<std::string> args = browserArgs(profileDir, page);
  proc::LiveSignals before = inventory_.profileSignals(profile);
  if (!wasOpen) purgeCachesAfterRebrand(profile, profileDir, args);
  std::error_code ec;
  bool pending = fs::exists(inventory_.folders().updateFlag(), ec);

  std::shared_ptr<platform::Child> child = startOrTell(profile, args);
  if (!child) return;
  Clock::Time startedAt = recordStart(profile, before, *child, page);
  if (wasOpen || !pending) {
    watchInBackground(profile, child, args, startedAt);
  } else {
    tasks_.spawn([this, profile, child, args, startedAt](std::stop_token stop) {
      firstRunCheck(profile, child, args, startedAt, stop);
    });
  }
  startUpdateCheckOnce();
}

bool Profiles::beginOpen(const std::string& profile) {
  MutexLock lock(profileMu_);
  // A request that waited at the gate while the user chose Exit opens nothing.
  if (quitting_) {
    logf("{}: not opened, the launcher is exiting", profile);
    return false;
  }
  relaunched_[profile] = false;
  opening_ = true;
  return true;
}

void Profiles::endOpen() {
  MutexLock lock(profileMu_);
  opening_ = false;
}

fs::path Profiles::makeProfileDir(std::string_view profile) {
  fs::path dir = inventory_.folders().profileDir(profile);
  std::error_code ec;
  fs::create_directories(dir, ec);
  return dir;
}

void Profiles::prepareSecure(bool wasOpen) {
  if (!wasOpen && hooks_.syncSecurePolicies)
    (void)runStep("policies", seconds(10), hooks_.syncSecurePolicies);
  MutexLock lock(profileMu_);
  if (quitting_) return;  // Exit was chosen meanwhile: the tunnel stays down
  tunnel_.tunnelWanted() = vpnChoice_.wanted();
  // The browser does not wait for the tunnel.
  tunnel_.applyInBackground();
}

std::vector<std::string> Profiles::browserArgs(const fs::path& profileDir, std::string_view page) {
  std::vector<std::string> args = {std::string(proc::librewolf::kWaitForBrowser),
                                   std::string(proc::librewolf::kProfileFlag), pathToUtf8(profileDir)};
  if (!page.empty()) args.emplace_back(page);
  return args;
}

void Profiles::purgeCachesAfterRebrand(std::string_view profile, const fs::path& profileDir,
                                       std::vector<std::string>& args) {
  // A rebrand changes brand texts the browser caches; purge once per change.
  std::string installMark =
      readOrEmpty(inventory_.folders().browserDir(profile) / proc::librewolf::kBrandMarker);
  fs::path profileMark = profileDir / proc::librewolf::kBrandMarker;
  if (installMark == readOrEmpty(profileMark)) return;
  args.insert(args.begin(), std::string(proc::librewolf::kPurgeCaches));
  (void)writeFileAtomic(profileMark, installMark);
}

std::shared_ptr<platform::Child> Profiles::startOrTell(const std::string& profile,
                                                       const std::vector<std::string>& args) {
  std::shared_ptr<platform::Child> child;
  Status started = runStep("start browser " + profile, seconds(15), [&]() -> Status {
    auto c = starter_.startBrowser(profile, args);
    if (!c) return fail(c.error());
    child = std::move(*c);
    return {};
  });
  if (started) return child;
  std::string text = "Velmora could not be started:\n" + started.error().message();
  tasks_.spawn(
      [this, text](std::stop_token) { ui_.msgBox(text, launcher::kErrorTitle, platform::kMbIconError); });
  return nullptr;
}

Clock::Time Profiles::recordStart(const std::string& profile, const proc::LiveSignals& before,
                                  const platform::Child& child, std::string_view page) {
  Clock::Time startedAt = clock_.now();
  {
    MutexLock lock(profileMu_);
    proc::LiveTracker& t = trackers_[profile];
    t.launched = startedAt;
    t.misses = 0;
  }
  bool openBefore = before.procs > 0 || before.cmdArg > 0;
  logf("opened {} {} (PID {}, browser already open before start: {}; lock file left over: {})", profile, page,
       child.pid(), openBefore, before.locked && !openBefore);
  tasks_.spawn([this](std::stop_token) { ui_.setEyes(true); });
  if (hooks_.startFrameStyler) hooks_.startFrameStyler();
  return startedAt;
}

void Profiles::startUpdateCheckOnce() {
  {
    MutexLock lock(profileMu_);
    if (updateCheckStarted_ || !hooks_.runUpdater) return;
    updateCheckStarted_ = true;
  }
  tasks_.spawn([this](std::stop_token stop) {
    if (clock_.sleepFor(kUpdateCheckDelay, stop)) hooks_.runUpdater(seconds(0), {"-Kontrolli"});
  });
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
  bool early = *code == proc::librewolf::kCleanExit &&
               (lived < kEarlyExit || (configChanged() && lived < kEarlyExitAfterConfigChange));
  if (!early) return code;
  {
    MutexLock lock(profileMu_);
    proc::LiveTracker& t = trackers_[profile];
    t.hold = std::max(t.hold, clock_.now() + kExitHold);
    t.misses = 0;
  }
  tasks_.spawn([this, profile, args, lived](std::stop_token s) { rescan(profile, args, lived, s); });
  return code;
}

Status Profiles::restartLocked(const std::string& profile, const std::vector<std::string>& args) {
  auto c = starter_.startBrowser(profile, args);
  if (!c) return fail(c.error());
  proc::LiveTracker& t = trackers_[profile];
  t.launched = clock_.now();
  t.misses = 0;
  watchInBackground(profile, std::shared_ptr<platform::Child>(std::move(*c)), args, t.launched);
  return {};
}

void Profiles::rescan(const std::string& profile, std::vector<std::string> args,
                      std::chrono::nanoseconds lived, std::stop_token stop) {
  for (int look = 0; look < kRescanLooks; ++look) {
    if (!clock_.sleepFor(kRescanPause, stop)) return;
    proc::LiveSignals s = inventory_.profileSignals(profile);
    if (s.running()) {
      logf("{}: browser still running after hand-off/restart ({})", profile, s.toString());
      return;
    }
  }
  auto gate = gate_.browserStart();
  MutexLock serial(startMu_);
  MutexLock lock(profileMu_);
  bool late =
      lived > kQuickRelaunch && configChanged() && !lateRelaunchUsed_ && lived < kEarlyExitAfterConfigChange;
  bool eligible = (lived <= kQuickRelaunch || late) && !relaunched_[profile];
  if (!eligible || inventory_.profileSignals(profile).running()) {
    logf("{}: no librewolf left for this profile after re-scan", profile);
    return;
  }
  relaunched_[profile] = true;
  if (late) lateRelaunchUsed_ = true;
  std::erase(args, std::string(proc::librewolf::kPurgeCaches));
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
    Mutex mu;
    std::condition_variable_any cv;
    bool delivered GUARDED_BY(mu) = false;
    std::optional<int> code GUARDED_BY(mu);
    std::stop_source arrived;
  };
  auto slot = std::make_shared<Slot>();
  tasks_.spawn([this, profile, child, args, slot, startedAt](std::stop_token s) {
    std::optional<int> code = watchExit(profile, *child, args, startedAt, s);
    {
      MutexLock lock(slot->mu);
      slot->code = code;
      slot->delivered = true;
    }
    slot->cv.notify_all();
    slot->arrived.request_stop();
  });
  fs::path flag = inventory_.folders().updateFlag();
  std::error_code ec;
  bool windowPassed = clock_.sleepFor(kRollbackWindow, slot->arrived.get_token());
  if (stop.stop_requested()) return;
  if (windowPassed) {
    fs::remove(flag, ec);  // the new version is accepted
    return;                // the watcher goes on until the browser exits
  }
  std::optional<int> code;
  {
    MutexLock lock(slot->mu);
    slot->cv.wait(lock, [&]() REQUIRES(slot->mu) { return slot->delivered; });
    code = slot->code;
  }
  if (!code) return;  // stopped
  if (*code == proc::librewolf::kCleanExit) {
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
  MutexLock serial(startMu_);
  MutexLock lock(profileMu_);
  (void)restartLocked(profile, args);  // a failure is logged by the start itself
}

bool Profiles::lifeguardPass(int& quiet) {
  Clock::Time now = clock_.now();
  auto [s, c] = inventory_.bothProfileSignals();
  // A table that could not be read says nothing about the browsers: this period counts
  // for nothing either way.
  if (!s.known || !c.known) return false;
  bool emptyS = false;
  bool emptyC = false;
  bool wanted = false;
  {
    MutexLock lock(profileMu_);
    // An open in progress: this period counts for nothing, as its tracker is not set yet.
    if (opening_) return false;
    proc::LiveTracker& ts = trackers_[std::string(launcher::kSecure)];
    proc::LiveTracker& tc = trackers_[std::string(launcher::kCompat)];
    bool goneS = proc::observe(ts, now, s);
    bool goneC = proc::observe(tc, now, c);
    if (tunnel_.tunnelWanted() && goneS) {
      logf("secure browser closed ({} checks, {}), stopping the tunnel", proc::kMissesNeeded, s.toString());
      tunnel_.tunnelWanted() = false;
      tunnel_.stopTunnel();
    }
    wanted = tunnel_.tunnelWanted();
    emptyS = goneS || (!s.running() && !wanted && !proc::inGrace(ts, now));
    emptyC = goneC || (!c.running() && !proc::inGrace(tc, now));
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
    MutexLock lock(profileMu_);
    quitting_ = true;
    tunnel_.tunnelWanted() = false;
  }
  tunnel_.stopWireproxy();
  ui_.requestQuit();
}

Status Profiles::vpnSwitch(bool on) {
  // Read before the locks: a storm of switches must not queue behind one scan each.
  bool secureOpen = on && (tunnel_.tunnelWanted() || inventory_.anyLibreWolf(launcher::kSecure));
  // The choice is stored and the tunnel told in one step, so the tunnel ends in the state
  // of the last choice stored, whatever the order concurrent switches run in.
  MutexLock serial(switchMu_);
  if (Status stored = vpnChoice_.set(on); !stored) return stored;
  MutexLock lock(profileMu_);
  if (on && !secureOpen) return {};  // stored for the next start of the Secure browser
  tunnel_.tunnelWanted() = on;
  tunnel_.applyInBackground();
  return {};
}

}  // namespace velmora::browser
