#include "launcher/browser/profiles.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "base/file.h"
#include "base/one_shot.h"
#include "base/path.h"
#include "launcher/browser/profiles.h"
#include "launcher/proc/librewolf.h"
#include "platform/sim/sim_processes.h"
#include "tests/support/eventually.h"
#include "tests/support/log_capture.h"
#include "tests/support/ports.h"
#include "tests/support/recording_ui.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tunnel_fixture.h"

namespace velmora::browser {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::eventually;

class ProfilesTest : public ::testing::Test {
 protected:
  ProfilesTest() {
    folders_.installDir = dir_.path() / "install";
    folders_.dataDir = dir_.path() / "data";
    fs::create_directories(folders_.dataDir);
    hooks_.syncSecurePolicies = [this] {
      ++policySyncs_;
      return Status{};
    };
    hooks_.configChanged = [this] { return configChanged_.load(); };
    hooks_.syncConfig = [this] { ++configSyncs_; };
    hooks_.startFrameStyler = [this] { ++stylerStarts_; };
  }

  Profiles& profiles() {
    if (!profiles_) {
      vpn::TunnelOptions o;
      o.installDir = folders_.installDir;
      o.socksAddr = testing::freeLoopbackAddr();
      tunnel_ = std::make_unique<vpn::Tunnel>(o, inventory_, job_, ui_, clock_, nullptr);
      vpnChoice_ = std::make_unique<vpn::VpnChoice>(folders_);
      profiles_ =
          std::make_unique<Profiles>(inventory_, starter_, *tunnel_, *vpnChoice_, gate_, ui_, clock_, hooks_);
    }
    return *profiles_;
  }

  // The pid of the n-th successful browser start (1-based), once it happened.
  int startedPid(size_t n) {
    EXPECT_TRUE(eventually([&] { return sim_.spawnedPids().size() >= n; })) << "no start " << n;
    std::vector<int> pids = sim_.spawnedPids();
    return pids.size() >= n ? pids[n - 1] : 0;
  }
  // Moves the clock through d in steps, each once a task has settled into its sleep, so
  // that no step passes while the task is awake.
  void drive(std::chrono::seconds d, std::chrono::milliseconds step = 500ms) {
    for (auto passed = 0ms; passed < d;) {
      if (!eventually([&] { return clock_.sleepers() > 0; })) return;
      std::this_thread::sleep_for(2ms);
      if (clock_.sleepers() == 0) continue;
      clock_.advance(step);
      passed += step;
    }
  }
  // Moves the clock on, as drive does, until done holds or limit has passed. Other tasks'
  // sleeps (the update check) can let a step pass before the task under test sleeps, so a
  // wait for an outcome drives until it comes instead of a fixed span.
  bool driveUntil(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
    for (auto passed = 0s; !done() && passed < limit; passed += 1s) drive(1s);
    return done();
  }
  // Opens, lets the browser live for lived, then ends it with code.
  void openAndExit(std::string_view profile, std::chrono::seconds lived, int code, size_t startNumber = 1) {
    profiles().openProfile(profile, "");
    int pid = startedPid(startNumber);
    clock_.advance(lived);
    sim_.exit(pid, code);
  }

  testing::TempDir dir_;
  launcher::Folders folders_;
  platform::SimProcesses sim_;
  FakeClock clock_;
  tray::RecordingUi ui_;
  testing::LogCapture log_;
  std::unique_ptr<platform::Jobs> jobs_ = platform::makeJobs();
  proc::ChildJob job_{*jobs_};
  proc::Inventory inventory_{sim_, folders_, nullptr};
  BrowserStarter starter_{inventory_, job_};
  InstallGate gate_;
  ProfileHooks hooks_;
  std::atomic<int> policySyncs_{0};
  std::atomic<int> configSyncs_{0};
  std::atomic<int> stylerStarts_{0};
  std::atomic<bool> configChanged_{false};
  std::unique_ptr<vpn::Tunnel> tunnel_;
  std::unique_ptr<vpn::VpnChoice> vpnChoice_;
  std::unique_ptr<Profiles> profiles_;

  void SetUp() override { gate_.open(); }
  void TearDown() override {
    profiles_.reset();
    tunnel_.reset();
  }
};

TEST_F(ProfilesTest, OpenStartsTheBrowserOnTheProfileWithThePage) {
  profiles().openProfile(launcher::kCompat, "https://example.org/");
  ASSERT_EQ(sim_.spawned().size(), 1u);
  fs::path profileDir = folders_.profileDir(launcher::kCompat);
  EXPECT_TRUE(fs::is_directory(profileDir));
  EXPECT_EQ(sim_.spawned()[0].args,
            (std::vector<std::string>{"--wait-for-browser", "-profile", pathToUtf8(profileDir),
                                      "https://example.org/"}));
  EXPECT_TRUE(
      log_.has(fmt::format("opened uhilduv https://example.org/ (PID {}, browser already open before start: "
                           "false; lock file left over: false)",
                           startedPid(1))))
      << log_.all();
  EXPECT_TRUE(eventually([&] { return ui_.eyes() == std::vector<bool>{true}; }));
  EXPECT_EQ(stylerStarts_, 1);
  EXPECT_EQ(policySyncs_, 0);  // only the Secure install's policies are rewritten here
}

TEST_F(ProfilesTest, BrandChangePurgesCachesOnceAndCopiesTheMarker) {
  testing::writeText(folders_.browserDir(launcher::kCompat), std::string(proc::librewolf::kBrandMarker),
                     "brand 2");
  openAndExit(launcher::kCompat, 100s, 1);
  EXPECT_EQ(sim_.spawned()[0].args.front(), "-purgecaches");
  EXPECT_EQ(*readFile(folders_.profileDir(launcher::kCompat) / proc::librewolf::kBrandMarker), "brand 2");
  profiles().openProfile(launcher::kCompat, "");
  ASSERT_EQ(sim_.spawned().size(), 2u);
  EXPECT_EQ(sim_.spawned()[1].args.front(), "--wait-for-browser");
}

TEST_F(ProfilesTest, NoMarkerAnywhereMeansNoPurge) {
  profiles().openProfile(launcher::kSecure, "");
  EXPECT_EQ(sim_.spawned().at(0).args.front(), "--wait-for-browser");
}

TEST_F(ProfilesTest, FailedStartIsShownToTheUser) {
  sim_.failSpawns(2, Error("start /x/librewolf: No such file or directory"));
  profiles().openProfile(launcher::kCompat, "");
  EXPECT_TRUE(eventually([&] { return !ui_.boxes().empty(); }));
  EXPECT_EQ(ui_.boxes()[0].text,
            "Velmora could not be started:\nstart /x/librewolf: No such file or directory");
}

TEST_F(ProfilesTest, SecureOpenFollowsTheVpnSettingAndRewritesPolicies) {
  testing::writeText(folders_.dataDir, "vpn.txt", "1");
  profiles().openProfile(launcher::kSecure, "");
  EXPECT_EQ(policySyncs_, 1);
  EXPECT_TRUE(tunnel_->tunnelWanted());
  // No configuration in this install: the tunnel fails, the browser stays.
  EXPECT_TRUE(eventually([&] { return ui_.lastTip() == "Velmora – VPN unavailable - direct connection"; }));
  EXPECT_EQ(sim_.spawned().size(), 1u);

  ASSERT_TRUE(vpnChoice_->set(false));
  profiles().openProfile(launcher::kSecure, "");  // already open: no policy rewrite
  EXPECT_EQ(policySyncs_, 1);
  EXPECT_FALSE(tunnel_->tunnelWanted());
  EXPECT_TRUE(eventually([&] { return ui_.lastTip() == "Velmora – VPN off"; }));
}

TEST_F(ProfilesTest, EarlyCleanExitIsRelaunchedOnceOnly) {
  openAndExit(launcher::kCompat, 5s, 0);
  EXPECT_TRUE(eventually([&] { return log_.has("exited after 5s, exit code 0 (0x0)"); })) << log_.all();
  ASSERT_TRUE(driveUntil([&] { return sim_.spawnedPids().size() >= 2; })) << log_.all();
  int second = startedPid(2);
  EXPECT_TRUE(
      log_.has("uhilduv: browser vanished 5s after start without a crash code, starting it once more"))
      << log_.all();
  ASSERT_GE(sim_.spawned().size(), 2u);
  EXPECT_EQ(sim_.spawned()[1].args, sim_.spawned()[0].args);

  clock_.advance(3s);
  sim_.exit(second, 0);
  EXPECT_TRUE(driveUntil([&] {
    return log_.has("uhilduv: no librewolf left for this profile after re-scan");
  })) << log_.all();
  EXPECT_EQ(sim_.spawned().size(), 2u);
}

TEST_F(ProfilesTest, BrowserThatHandedOffIsFoundAndNotRelaunched) {
  openAndExit(launcher::kCompat, 1s, 0);
  platform::ProcessInfo survivor;
  survivor.exeName = proc::librewolf::kExe;
  survivor.exePath = folders_.browserDir(launcher::kCompat) / proc::librewolf::kExe;
  sim_.add(survivor);
  EXPECT_TRUE(driveUntil(
      [&] { return log_.has("uhilduv: browser still running after hand-off/restart (exe-path procs=1"); }));
  EXPECT_EQ(sim_.spawned().size(), 1u);
}

TEST_F(ProfilesTest, ExitTimingDecidesWhetherARescanRuns) {
  struct Case {
    std::chrono::seconds lived;
    int code;
    bool configChanged;
    bool rescan;
  } cases[] = {
      {59s, 0, false, true}, {61s, 0, false, false}, {61s, 0, true, true},
      {91s, 0, true, false}, {2s, 1, false, false},  {2s, -1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("lived {}s code {} changed {}", c.lived.count(), c.code, c.configChanged));
    platform::SimProcesses sim;
    proc::Inventory inv(sim, folders_, nullptr);
    std::atomic<bool> changed{c.configChanged};
    ProfileHooks hooks;
    hooks.configChanged = [&] { return changed.load(); };
    vpn::Tunnel tunnel({folders_.installDir}, inv, job_, ui_, clock_, nullptr);
    BrowserStarter starter(inv, job_);
    vpn::VpnChoice choice(folders_);
    Profiles p(inv, starter, tunnel, choice, gate_, ui_, clock_, hooks);
    platform::SpawnOptions o;
    o.program = "/x";
    auto child = sim.spawn(o);
    Clock::Time started = clock_.now();
    std::jthread exiter([&] {
      clock_.advance(c.lived);
      sim.exit((*child)->pid(), c.code);
    });
    EXPECT_EQ(p.watchExit("uhilduv", **child, {}, started, {}), c.code);
    proc::LiveTracker t = p.tracker(launcher::kCompat);
    EXPECT_EQ(t.hold > clock_.now(), c.rescan);
  }
}

TEST_F(ProfilesTest, LateRelaunchAfterConfigChangeIsUsedOncePerRun) {
  configChanged_ = true;
  openAndExit(launcher::kCompat, 20s, 0);
  ASSERT_TRUE(driveUntil([&] { return sim_.spawnedPids().size() >= 2; })) << log_.all();
  int second = startedPid(2);
  EXPECT_TRUE(eventually([&] { return log_.has("browser vanished 20s after start"); }));
  clock_.advance(100s);
  sim_.exit(second, 1);                       // closed for good
  openAndExit(launcher::kCompat, 20s, 0, 3);  // a new request resets the per-profile relaunch
  EXPECT_TRUE(driveUntil([&] { return log_.count("no librewolf left for this profile after re-scan") == 1; }))
      << log_.all();
  EXPECT_EQ(sim_.spawned().size(), 3u);
}

TEST_F(ProfilesTest, LifeguardEndsTheLauncherAfterThreeQuietPeriods) {
  openAndExit(launcher::kCompat, 100s, 1);
  int quiet = 0;
  EXPECT_FALSE(profiles().lifeguardPass(quiet));
  EXPECT_FALSE(profiles().lifeguardPass(quiet));
  EXPECT_EQ(ui_.quits(), 0);
  EXPECT_TRUE(profiles().lifeguardPass(quiet));
  EXPECT_EQ(ui_.quits(), 1);
  EXPECT_TRUE(
      log_.has("no browser left (secure: exe-path procs=0, cmdline procs=0, parent.lock held=false; "
               "compatible: exe-path procs=0"));
}

TEST_F(ProfilesTest, LifeguardWaitsOutLaunchGraceAndUpdateWork) {
  profiles().openProfile(launcher::kCompat, "");
  sim_.exit(startedPid(1), 1);  // gone at once, but within the launch grace
  int quiet = 0;
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(profiles().lifeguardPass(quiet));
  EXPECT_EQ(quiet, 0);
  clock_.advance(25s);
  profiles().updateBusy() = 1;
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(profiles().lifeguardPass(quiet));
  profiles().updateBusy() = 0;
  EXPECT_FALSE(profiles().lifeguardPass(quiet));
  EXPECT_FALSE(profiles().lifeguardPass(quiet));
  EXPECT_TRUE(profiles().lifeguardPass(quiet));
}

// A slow start holds up neither the lifeguard nor Exit, and the lifeguard counts no quiet
// period while the start is under way, so the launcher never ends under a starting browser.
TEST_F(ProfilesTest, SlowStartBlocksNeitherTheLifeguardNorExit) {
  OneShot inStart;
  OneShot release;
  hooks_.step = [&](std::string_view, std::chrono::seconds, const std::function<Status()>& action) {
    inStart.raise();
    EXPECT_TRUE(eventually([&] { return release.raised(); }));
    return action();
  };
  Profiles& p = profiles();
  std::jthread open([&] { p.openProfile(launcher::kCompat, ""); });
  ASSERT_TRUE(eventually([&] { return inStart.raised(); }));
  int quiet = 2;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(p.lifeguardPass(quiet));
  EXPECT_EQ(quiet, 2);
  EXPECT_EQ(p.tracker(launcher::kCompat).launched, proc::LiveTracker::Time{});
  p.quitAll();
  EXPECT_EQ(ui_.quits(), 1);
  release.raise();
  open.join();
  EXPECT_EQ(sim_.spawnedPids().size(), 1u);
  EXPECT_FALSE(p.lifeguardPass(quiet));  // the new browser's launch grace
  EXPECT_EQ(quiet, 0);
}

TEST_F(ProfilesTest, ClosedSecureBrowserStopsTheTunnelAfterThreeMisses) {
  profiles().openProfile(launcher::kSecure, "");
  int pid = startedPid(1);
  tunnel_->tunnelWanted() = true;  // as if the VPN were wanted
  int quiet = 0;
  EXPECT_FALSE(profiles().lifeguardPass(quiet));
  EXPECT_EQ(ui_.eyes().back(), true);
  sim_.exit(pid, 0);
  clock_.advance(100s);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(profiles().lifeguardPass(quiet));
  EXPECT_TRUE(
      log_.has("secure browser closed (3 checks, exe-path procs=0, cmdline procs=0, parent.lock held=false), "
               "stopping the tunnel"));
  EXPECT_FALSE(tunnel_->tunnelWanted());
  EXPECT_EQ(ui_.lastTip(), "Velmora – VPN off");
  EXPECT_EQ(ui_.eyes().back(), false);
}

class FirstRunTest : public ProfilesTest {
 protected:
  FirstRunTest() {
    flag_ = testing::writeText(folders_.installDir / ".uuendus", "uus.flag", "");
    hooks_.runUpdater = [this](std::chrono::seconds wait, const std::vector<std::string>& switches) {
      std::lock_guard lock(mu_);
      updaterCalls_.push_back(fmt::format("{} {} busy {}", fmt::join(switches, " "), wait.count(),
                                          profiles().updateBusy().load()));
    };
  }
  std::vector<std::string> updaterCalls() {
    std::lock_guard lock(mu_);
    return updaterCalls_;
  }
  fs::path flag_;
  std::mutex mu_;
  std::vector<std::string> updaterCalls_;
};

TEST_F(FirstRunTest, CrashOfTheNewVersionRollsBackAndStartsAgain) {
  openAndExit(launcher::kCompat, 3s, -1);
  int again = startedPid(2);
  EXPECT_TRUE(log_.has("new browser version crashed (code -1), rolling back"));
  EXPECT_EQ(updaterCalls(),
            std::vector<std::string>{"-Tagasi 120 busy 1"});  // the launcher may not end meanwhile
  EXPECT_EQ(configSyncs_, 1);
  EXPECT_TRUE(eventually([&] { return profiles().updateBusy() == 0; }));
  EXPECT_TRUE(fs::exists(flag_));  // the update script owns the flag after a rollback
  EXPECT_NE(again, 0);
}

TEST_F(FirstRunTest, CleanExitWithinTheWindowAcceptsTheNewVersion) {
  openAndExit(launcher::kCompat, 3s, 0);
  EXPECT_TRUE(eventually([&] { return !fs::exists(flag_); }));
  EXPECT_TRUE(updaterCalls().empty());
}

TEST_F(FirstRunTest, RunPastTheWindowAcceptsTheNewVersion) {
  profiles().openProfile(launcher::kCompat, "");
  // The 10 s window and the delayed update check both sleep on the clock.
  ASSERT_TRUE(eventually([&] { return clock_.sleepers() == 2; }));
  clock_.advance(9s);
  EXPECT_EQ(clock_.sleepers(), 2) << "nothing is due before 10 s";
  EXPECT_TRUE(fs::exists(flag_));
  clock_.advance(1s);
  EXPECT_TRUE(eventually([&] { return !fs::exists(flag_); }));
  EXPECT_EQ(configSyncs_, 0);
  clock_.advance(10s);
  EXPECT_TRUE(eventually([&] { return updaterCalls() == std::vector<std::string>{"-Kontrolli 0 busy 0"}; }));
}

TEST_F(ProfilesTest, OpenWaitsForTheStartStepsAndForInstallWork) {
  InstallGate closed;
  vpn::Tunnel tunnel({folders_.installDir}, inventory_, job_, ui_, clock_, nullptr);
  vpn::VpnChoice choice(folders_);
  Profiles p(inventory_, starter_, tunnel, choice, closed, ui_, clock_, hooks_);
  std::jthread request([&] { p.openProfile(launcher::kCompat, ""); });
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(sim_.spawned().empty());
  {
    auto work = closed.installWork();
    closed.open();
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(sim_.spawned().empty());  // a rollback still replaces the install
  }
  request.join();
  EXPECT_EQ(sim_.spawned().size(), 1u);
}

// A process table that cannot be read (no descriptor left) is no evidence that the
// browsers are gone: neither the tunnel nor the launcher is stopped on it.
TEST_F(ProfilesTest, UnreadableProcessTableIsUnknownNotGone) {
  profiles().openProfile(launcher::kSecure, "");
  startedPid(1);
  tunnel_->tunnelWanted() = true;
  clock_.advance(100s);
  sim_.failList(true);
  int quiet = 0;
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(profiles().lifeguardPass(quiet));
  EXPECT_EQ(quiet, 0);
  EXPECT_TRUE(tunnel_->tunnelWanted());
  EXPECT_EQ(ui_.quits(), 0);
  EXPECT_EQ(log_.count("process table not readable"), 1) << "logged once per run of failures";
  EXPECT_TRUE(profiles().anyLibreWolf(launcher::kSecure)) << "unknown counts as running";
  sim_.failList(false);
  EXPECT_FALSE(profiles().lifeguardPass(quiet));
  EXPECT_TRUE(log_.has("process table readable again"));
}

TEST_F(ProfilesTest, VpnSwitchOnWithoutSecureBrowserOnlyStoresTheChoice) {
  ASSERT_TRUE(profiles().vpnSwitch(true));
  EXPECT_EQ(*readFile(folders_.dataDir / "vpn.txt"), "1");
  EXPECT_FALSE(tunnel_->tunnelWanted());
  EXPECT_TRUE(log_.has("VPN setting changed: true "));
  ASSERT_TRUE(profiles().vpnSwitch(false));
  EXPECT_EQ(*readFile(folders_.dataDir / "vpn.txt"), "0");
  EXPECT_TRUE(eventually([&] { return ui_.lastTip() == "Velmora – VPN off"; }));
}

TEST_F(ProfilesTest, RequestWaitingAtTheGateOpensNothingOnceExitWasChosen) {
  InstallGate closed;
  vpn::Tunnel tunnel({folders_.installDir}, inventory_, job_, ui_, clock_, nullptr);
  vpn::VpnChoice choice(folders_);
  Profiles p(inventory_, starter_, tunnel, choice, closed, ui_, clock_, hooks_);
  std::jthread request([&] { p.openProfile(launcher::kCompat, ""); });
  std::this_thread::sleep_for(50ms);
  p.quitAll();
  closed.open();
  request.join();
  EXPECT_TRUE(sim_.spawned().empty());
  EXPECT_TRUE(log_.has("uhilduv: not opened, the launcher is exiting")) << log_.all();
}

TEST_F(ProfilesTest, QuitAllDropsTheTunnelAndEndsTheTray) {
  tunnel_ = nullptr;
  profiles();
  tunnel_->tunnelWanted() = true;
  profiles().quitAll();
  EXPECT_FALSE(tunnel_->tunnelWanted());
  EXPECT_EQ(ui_.quits(), 1);
}

}  // namespace
}  // namespace velmora::browser
