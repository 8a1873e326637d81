// The real launcher supervising the stand-in browser and tunnel in a temporary install.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "base/file.h"
#include "base/http_client.h"
#include "base/json.h"
#include "base/path.h"
#include "base/strings.h"
#include "platform/system.h"
#include "tests/browser_integration/browser_install.h"
#include "tests/ip_echo/ip_echo.h"
#include "tests/support/eventually.h"
#include "tests/support/ports.h"
#include "tests/support/processes.h"

namespace velmora {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::LauncherInstall;

// One start of the stand-in browser, as it recorded itself.
struct BrowserStart {
  int pid = 0;
  std::string event;
  std::vector<std::string> args;
  std::vector<std::string> vpnEnv;
};

// Each test runs its launcher against its own ports, log and profile folders, and learns what
// happened from the launcher's log, the records the browser program leaves in its profile, and the
// table of running processes. Files that shape a run from its beginning, such as vpn.txt or a
// plan, go in place before start().
class BrowserE2E : public ::testing::Test {
 protected:
  BrowserE2E()
      : socks_(testing::freeLoopbackAddr()),
        status_(testing::freeLoopbackAddr()),
        install_(false, Json{{"socksAddr", socks_}, {"ipEchoURLs", {echo_.url()}}, {"statusAddr", status_}}) {
    testing::addBrowserInstalls(install_, socks_);
  }

  ~BrowserE2E() override {
    // waitFor(0ms) is empty while the launcher still runs. The launcher goes first, since it would
    // restart a tunnel killed under it; browsers outlive it, so they are ended afterwards by their
    // install folder.
    if (launcher_ && !launcher_->waitFor(0ms)) {
      testing::askToEnd(launcher_->pid());
      if (!launcher_->waitFor(10s)) (void)launcher_->kill();
    }
    testing::endInstallProcesses(install_);
  }

  fs::path profileDir(const std::string& p) const { return install_.dataDir() / "profiles" / p; }

  // One line is one record, hand-offs included. A missing file gives an empty list, and a line
  // that does not parse, such as one still being written, is skipped until a later call reads the
  // file again.
  std::vector<BrowserStart> starts(const std::string& p) const {
    std::vector<BrowserStart> out;
    std::ifstream in(profileDir(p) / "fake-browser.jsonl");
    std::string line;
    while (std::getline(in, line)) {
      auto j = parseJson(line);
      if (!j) continue;
      out.push_back({(*j)["pid"].get<int>(), (*j)["event"].get<std::string>(),
                     (*j)["args"].get<std::vector<std::string>>(),
                     (*j)["vpnEnv"].get<std::vector<std::string>>()});
    }
    return out;
  }
  bool waitForStarts(const std::string& p, size_t n, std::chrono::milliseconds timeout) const {
    return testing::eventually([&] { return starts(p).size() >= n; }, timeout);
  }
  void plan(const std::string& p, const std::string& lines) {
    testing::writeText(install_.installDir() / p / "LibreWolf", "fake-browser.plan", lines);
  }
  void start(std::vector<std::string> args) {
    launcher_ = install_.start(args);
    ASSERT_TRUE(launcher_);
  }
  // The closing quote is part of the search, so a longer tip that begins the same way does not
  // match.
  bool tipLogged(const std::string& tip, std::chrono::milliseconds timeout = 15s) const {
    return install_.waitForLog("tip \"Velmora – " + tip + "\"", timeout);
  }
  // Counts only tunnels that run from this install. The list is also empty when the process table
  // cannot be read.
  std::vector<int> wireproxies() {
    std::vector<int> out;
    for (const platform::ProcessInfo& p : testing::installProcesses(install_)) {
      if (p.exePath.filename() == platform::exeName("wireproxy")) out.push_back(p.pid);
    }
    return out;
  }

  // GET /vpn?on=... as the Secure browser's own page asks it.
  HttpResponse vpnSwitch(const std::string& on) {
    HttpRequest r;
    r.url = "http://" + status_ + "/vpn?on=" + on;
    r.headers = {{"X-Tassiro", "1"}};
    r.timeout = 30s;
    auto resp = httpFetch(r);
    return resp ? *resp : HttpResponse{};
  }
  // The tray tip the launcher set last.
  std::string lastTip() const {
    std::string log = install_.log();
    // rfind takes the last tip, so an older one does not count. at + 5 skips the word tip, the
    // space and the quote; the text then runs to the next quote.
    size_t at = log.rfind("tip \"");
    return at == std::string::npos ? "" : log.substr(at + 5, log.find('"', at + 5) - at - 5);
  }

  // echo_ and the two addresses go into the settings of install_, so they must be declared ahead
  // of it.
  testing::IpEcho echo_{testing::kTunnelExitIP};
  std::string socks_;
  std::string status_;
  LauncherInstall install_;
  std::unique_ptr<platform::Child> launcher_;
};

TEST_F(BrowserE2E, SecureProfileWithVpnWantedGetsAVerifiedTunnel) {
  testing::writeText(install_.dataDir(), "vpn.txt", "1");
  start({"turvaline"});
  ASSERT_TRUE(tipLogged("VPN connected")) << install_.log();
  ASSERT_TRUE(waitForStarts("turvaline", 1, 10s)) << install_.log();
  BrowserStart s = starts("turvaline")[0];
  EXPECT_EQ(s.vpnEnv, std::vector<std::string>{"TASSIRO_VPN=0"});
  EXPECT_EQ(s.args, (std::vector<std::string>{"--wait-for-browser", "-profile",
                                              pathToUtf8(profileDir("turvaline"))}));
  std::string log = install_.log();
  EXPECT_NE(log.find("launcher start: turvaline  (folder " + pathToUtf8(install_.installDir()) +
                     "), VPN setting: true"),
            std::string::npos);
  EXPECT_NE(log.find("in a job: yes"), std::string::npos) << log;
  EXPECT_NE(log.find("step policies: done"), std::string::npos);
  EXPECT_EQ(wireproxies().size(), 1u) << log;
  // A request here shows that the exit address was asked for, not just that a tunnel process runs.
  EXPECT_GE(echo_.requests(), 1);
  // The launcher ends its tunnel child when it goes, and leaves the browser running.
  testing::askToEnd(launcher_->pid());
  EXPECT_EQ(launcher_->waitFor(10s), 0);
  EXPECT_TRUE(wireproxies().empty());
  EXPECT_TRUE(install_.processes().alive(s.pid)) << "the browser survives the launcher";
}

TEST_F(BrowserE2E, WrongExitAddressKeepsTheSecureBrowserOnADirectConnection) {
  testing::writeText(install_.dataDir(), "vpn.txt", "1");
  // The echo now reports another address than kTunnelExitIP. It is set before start(), so the
  // first check already meets it.
  echo_.answer("198.51.100.9");
  start({"turvaline"});
  ASSERT_TRUE(tipLogged("VPN on wrong server")) << install_.log();
  EXPECT_TRUE(tipLogged("VPN unavailable - direct connection"));
  EXPECT_TRUE(install_.waitForLog("step vpn tunnel: failed after", 1s));
  EXPECT_TRUE(waitForStarts("turvaline", 1, 10s));
}

TEST_F(BrowserE2E, WatchdogReconnectsAKilledTunnel) {
  testing::writeText(install_.dataDir(), "vpn.txt", "1");
  start({"turvaline"});
  ASSERT_TRUE(tipLogged("VPN connected")) << install_.log();
  std::vector<int> first = wireproxies();
  ASSERT_EQ(first.size(), 1u);
  testing::killNow(first[0]);
  ASSERT_TRUE(install_.waitForLog("tunnel lost, reconnecting", 10s)) << install_.log();
  ASSERT_TRUE(install_.waitForLog("tunnel restored", 10s)) << install_.log();
  std::vector<int> second = wireproxies();
  // One process with a new PID means the tunnel was replaced, with no second one left beside it.
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0], first[0]);
}

TEST_F(BrowserE2E, EarlyCleanExitIsRelaunchedOnce) {
  plan("uhilduv", "exit 0 200\nexit 0 200\n");
  start({"uhilduv"});
  ASSERT_TRUE(waitForStarts("uhilduv", 2, 20s)) << install_.log();
  EXPECT_TRUE(install_.waitForLog(
      "uhilduv: browser vanished 0s after start without a crash code, starting it once more", 1s))
      << install_.log();
  // The second early exit is not relaunched.
  EXPECT_TRUE(install_.waitForLog("uhilduv: no librewolf left for this profile after re-scan", 15s))
      << install_.log();
  // The count is taken after the re-scan line, so a wrong third start has had its chance to be
  // recorded.
  EXPECT_EQ(starts("uhilduv").size(), 2u);
}

TEST_F(BrowserE2E, SecondOpenOfARunningProfileHandsOffWithoutRelaunch) {
  start({"uhilduv"});
  ASSERT_TRUE(waitForStarts("uhilduv", 1, 10s)) << install_.log();
  // A second launcher process takes the link and has to end by itself with 0 while the first keeps
  // supervising.
  EXPECT_EQ(install_.run({"uhilduv", "https://example.org/"}, 10s), 0);
  ASSERT_TRUE(waitForStarts("uhilduv", 2, 10s));
  EXPECT_EQ(starts("uhilduv")[1].event, "handoff");
  EXPECT_TRUE(install_.waitForLog("uhilduv: browser still running after hand-off/restart", 10s))
      << install_.log();
  EXPECT_NE(install_.log().find("browser already open before start: true"), std::string::npos);
}

TEST_F(BrowserE2E, LauncherEndsOnceNoBrowserIsLeft) {
  start({"uhilduv"});
  ASSERT_TRUE(waitForStarts("uhilduv", 1, 10s)) << install_.log();
  testing::killNow(starts("uhilduv")[0].pid);  // a crash: no re-scan
  // Launch grace (25 s), then three quiet lifeguard periods.
  auto code = launcher_->waitFor(60s);
  // 60 s less the 25 s grace leaves 35 s for the three periods. No code means the launcher was
  // still running.
  ASSERT_TRUE(code) << install_.log();
  EXPECT_EQ(*code, 0);
  std::string log = install_.log();
  EXPECT_NE(log.find("no browser left (secure: exe-path procs=0"), std::string::npos) << log;
  EXPECT_NE(log.find("launcher exited"), std::string::npos);
}

// With no descriptor left the launcher cannot read the process table. That is no evidence
// that the browser closed: past the launch grace and three lifeguard periods it still runs.
TEST_F(BrowserE2E, UnreadableProcessTableDoesNotEndTheLauncher) {
  start({"uhilduv"});
  ASSERT_TRUE(waitForStarts("uhilduv", 1, 10s)) << install_.log();
  {
    // The limit holds for this block only; once it ends, the line about a readable table is
    // expected.
    testing::ForeignLimit none(launcher_->pid(), testing::ForeignLimit::kDescriptors);
    ASSERT_TRUE(none.lowered());
    EXPECT_TRUE(install_.waitForLog("process table not readable", 10s)) << install_.log();
    // This passes only by waiting out the full 45 s, which is 20 s more than the launch grace.
    EXPECT_FALSE(launcher_->waitFor(45s)) << install_.log();
  }
  EXPECT_TRUE(install_.waitForLog("process table readable again", 10s)) << install_.log();
  EXPECT_EQ(install_.log().find("no browser left"), std::string::npos) << install_.log();
}

// A storm of switches goes to one worker that carries out only the latest wanted state: no
// thread per switch, no tunnel restart per switch, and the exit stays prompt.
TEST_F(BrowserE2E, StormOfVpnSwitchesEndsInTheLastChoiceOnOneWorker) {
  testing::writeText(install_.dataDir(), "vpn.txt", "1");
  start({"turvaline"});
  ASSERT_TRUE(tipLogged("VPN connected")) << install_.log();
  const int pid = launcher_->pid();
  const size_t before = testing::threadCount(pid);
  std::atomic<size_t> peak{before};
  std::atomic<bool> storming{true};
  std::jthread sampler([&] {
    while (storming) {
      // Only this thread writes peak, so a separate load and store lose nothing. Spikes shorter
      // than the 2 ms pause can go unseen.
      peak = std::max(peak.load(), testing::threadCount(pid));
      std::this_thread::sleep_for(2ms);
    }
  });
  std::atomic<int> failed{0};
  {
    // Leaving the block joins all eight clients, so their 8 * 250 = 2000 switches are over before
    // the last choice is sent.
    std::vector<std::jthread> clients;
    for (int c = 0; c < 8; ++c) {
      clients.emplace_back([&] {
        for (int i = 0; i < 250; ++i) failed += vpnSwitch(i % 2 ? "1" : "0").status != 200;
      });
    }
  }
  EXPECT_EQ(vpnSwitch("1").status, 200);  // the last choice
  // The flag has to fall before the join, or the sampler would loop forever.
  storming = false;
  sampler.join();
  EXPECT_EQ(failed, 0);
  // The margin of 40 leaves room for threads serving eight clients at once, yet is far below the
  // 2000 switches.
  EXPECT_LT(peak.load(), before + 40) << "threads grew with the switches";
  // The tip from before the storm is still in the log, so the last tip is compared here instead of
  // using tipLogged.
  EXPECT_TRUE(testing::eventually(
      [&] { return lastTip() == "Velmora – VPN connected" && wireproxies().size() == 1; }, 30s))
      << install_.log();
  std::string log = install_.log();
  size_t starts = 0;
  // Stepping at by one after a hit keeps find from returning the same place again. The tunnel
  // start before the storm is counted too.
  for (size_t at = 0; (at = log.find("wireproxy PID", at)) != std::string::npos; ++at) ++starts;
  EXPECT_LT(starts, 25u) << "the tunnel flapped with the switches";
  testing::askToEnd(pid);
  EXPECT_EQ(launcher_->waitFor(10s), 0) << "no queue of switches holds up the exit";
}

// A choice the store cannot take (a folder in the place of vpn.txt refuses the write as a
// full disk would) is an error reply, and the tunnel stays as the stored choice has it.
TEST_F(BrowserE2E, VpnChoiceThatCannotBeStoredIsAConflictAndTheTunnelStays) {
  testing::writeText(install_.dataDir(), "vpn.txt", "1");
  start({"turvaline"});
  ASSERT_TRUE(tipLogged("VPN connected")) << install_.log();
  fs::remove(install_.dataDir() / "vpn.txt");
  // writeText makes a folder named vpn.txt with a file in it, so the folder is not empty and a
  // plain remove cannot clear it away.
  testing::writeText(install_.dataDir() / "vpn.txt", "in-the-way", "");
  HttpResponse r = vpnSwitch("0");
  EXPECT_EQ(r.status, 409);
  EXPECT_NE(r.body.find("\"error\":\"VPN setting not saved"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("\"vpn\":true"), std::string::npos) << r.body;
  std::this_thread::sleep_for(2s);  // time for a wrong stop to happen
  EXPECT_EQ(wireproxies().size(), 1u) << install_.log();
  EXPECT_EQ(install_.log().find("wireproxy stopped"), std::string::npos) << install_.log();
}

TEST_F(BrowserE2E, SecondSyncChangesNothing) {
  EXPECT_EQ(install_.run({"sync"}, 20s), 0) << install_.log();
  std::string first = install_.log();
  // Without this check the second half would also pass if sync never wrote at all.
  EXPECT_NE(first.find("policies turvaline updated"), std::string::npos) << first;
  EXPECT_EQ(install_.run({"sync"}, 20s), 0);
  // The log grows at its end, so cutting off the first run's length leaves just what the second
  // run added.
  std::string second = install_.log().substr(first.size());
  for (const char* change : {"updated", "written"})
    EXPECT_EQ(second.find(change), std::string::npos) << second;
}

}  // namespace
}  // namespace velmora
