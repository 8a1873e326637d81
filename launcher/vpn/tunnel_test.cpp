/*
 * Runs a Tunnel against child processes and local echo services, then checks the tray tip, error
 * text, status and children that each outcome leaves behind. The text given to writeConf chooses
 * how the child behaves, so it is written before that child starts. Watchdog passes are called
 * directly with a state the test holds, which carries the last check and the failure count from
 * one pass to the next. Tests with long waits use a fake clock, and something must move it while a
 * task sleeps on it or the test would hang.
 */
#include "launcher/vpn/tunnel.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/path.h"
#include "launcher/vpn/endpoint.h"
#include "launcher/vpn/tunnel_ip.h"
#include "tests/support/eventually.h"
#include "tests/support/tunnel_fixture.h"

namespace velmora::vpn {
namespace {

using velmora::testing::TunnelFixture;
using namespace std::chrono_literals;

// Moves a fake clock on whenever a task sleeps on it, until the test is done.
class ClockDriver {
 public:
  // Adds 250 ms of fake time about once per real millisecond, but only while something sleeps on
  // the clock, so a 10 s wait takes 40 steps. The jthread stops and joins in its destructor;
  // declare the driver after the clock it refers to, so that the clock outlives the thread.
  explicit ClockDriver(FakeClock& clock)
      : thread_([&clock](std::stop_token stop) {
          while (!stop.stop_requested()) {
            if (clock.sleepers() > 0) clock.advance(250ms);
            std::this_thread::sleep_for(1ms);
          }
        }) {}

 private:
  std::jthread thread_;
};

class TunnelTest : public TunnelFixture {};

TEST_F(TunnelTest, VerifiedTunnelSetsConnectedTipAndState) {
  ASSERT_TRUE(tunnel().ensureTunnel());
  EXPECT_EQ(ui_.lastTip(), "Velmora – VPN connected");
  TunnelStatus s = tunnel().status();
  EXPECT_TRUE(s.up);
  EXPECT_GT(s.since, 0);
  EXPECT_GT(s.checkedAt, 0);
  EXPECT_EQ(wireproxies().size(), 1u);
  EXPECT_TRUE(log_.has("in a job: yes")) << log_.all();
  EXPECT_GE(echo_.requests(), 1);
  // A second call keeps the verified child.
  ASSERT_TRUE(tunnel().ensureTunnel());
  EXPECT_EQ(wireproxies().size(), 1u);
  tunnel().stopWireproxy();
  EXPECT_TRUE(log_.has("wireproxy stopped"));
  EXPECT_TRUE(wireproxies().empty());
  EXPECT_EQ(tunnel().status().since, 0);
}

TEST_F(TunnelTest, WrongExitAddressStopsTheTunnel) {
  // The line end is trimmed before the address check, so the message below shows the bare address.
  echo_.answer("198.51.100.9\n");
  auto s = tunnel().ensureTunnel();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(),
            "The VPN tunnel is not using the correct server (exit IP 198.51.100.9, expected "
            "192.0.2.66).\n\nThe secure "
            "browser will not open.");
  EXPECT_EQ(ui_.lastTip(), "Velmora – VPN on wrong server");
  EXPECT_TRUE(wireproxies().empty());
}

TEST_F(TunnelTest, EndpointGivenAsHostNameIsAlwaysTheWrongServer) {
  // The echo still gives the usual address, but tunnelIP returns only IP addresses, and none of
  // them can equal a host name.
  writeConf("", "vpn.example.net");
  EXPECT_FALSE(tunnel().ensureTunnel());
  EXPECT_EQ(ui_.lastTip(), "Velmora – VPN on wrong server");
}

TEST_F(TunnelTest, EchoThatAnswersNonAddressTextFallsThroughToTheNextService) {
  velmora::testing::IpEcho junk("<html>hello</html>");
  // The tunnel keeps its options const, so the list must be in place before the object is built.
  echoURLs_ = {junk.url(), echo_.url()};
  ASSERT_TRUE(tunnel().ensureTunnel());
  EXPECT_EQ(junk.requests(), 1);

  // The child started above still serves the proxy port, so tunnelIP can be tried on its own here.
  auto ip = tunnelIP(socksAddr_, {junk.url()});
  ASSERT_FALSE(ip);
  EXPECT_EQ(ip.error().message(), "bad response 200");
  // The body is a valid address this time, so only the status can reject it.
  velmora::testing::IpEcho broken("192.0.2.66", 503);
  EXPECT_EQ(tunnelIP(socksAddr_, {broken.url()}).error().message(), "bad response 503");
  // With no services the loop never runs and the initial error comes back.
  EXPECT_EQ(tunnelIP(socksAddr_, {}).error().message(), "no response received");
}

TEST_F(TunnelTest, NoAnswerThroughTheTunnelIsNotResponding) {
  // Relies on nothing listening on port 1: the child starts and its proxy port opens, but no echo
  // answer can come through it.
  echoURLs_ = {"http://127.0.0.1:1/ip"};
  auto s = tunnel().ensureTunnel();
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().message().starts_with("The VPN tunnel is not responding"));
  EXPECT_EQ(ui_.lastTip(), "Velmora – VPN not responding");
  EXPECT_TRUE(wireproxies().empty());
}

TEST_F(TunnelTest, TunnelProgramThatExitsAtOnceIsReportedAsSuch) {
  writeConf("exit-now");
  auto s = tunnel().ensureTunnel();
  ASSERT_FALSE(s);
  EXPECT_EQ(
      s.error().message(),
      "The VPN tunnel could not be started (wireproxy exited immediately).\n\nThe secure browser will not "
      "open. Check your internet connection and try again.");
  EXPECT_EQ(ui_.lastTip(), "Velmora – VPN is not working");
}

TEST_F(TunnelTest, PortThatNeverOpensTimesOutAfterFortyRounds) {
  writeConf("never-listen");
  FakeClock clock;
  ClockDriver driver(clock);
  auto start = clock.now();
  auto s = tunnel(clock).ensureTunnel();
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().message().find("(port " + socksAddr_.substr(10) + " is not responding)"),
            std::string::npos)
      << s.error().message();
  // Measured on the fake clock, which must have moved at least 40 steps of 250 ms; the real wait
  // is far shorter.
  EXPECT_GE(clock.now() - start, 10s);
  EXPECT_TRUE(wireproxies().empty());
}

TEST_F(TunnelTest, MissingConfigurationIsNamed) {
  std::filesystem::remove(folders_.installDir / "wireproxy.conf");
  auto s = tunnel().ensureTunnel();
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().message().find("(VPN configuration file not found:\n" +
                                     pathToUtf8(folders_.installDir / "wireproxy.conf") + ")"),
            std::string::npos);
  EXPECT_FALSE(tunnel().confExists());
  EXPECT_EQ(tunnel().exitIP(), "");
}

TEST_F(TunnelTest, ForeignProgramOnTheSocksPortIsNeverTakenForTheTunnel) {
  auto hp = splitHostPort(socksAddr_);
  // The listener stays in this variable to the end of the test, so the port is still taken during
  // the watchdog pass and vpnUp below.
  auto squatter = platform::listenTcp("127.0.0.1", static_cast<uint16_t>(std::stoi(hp->second)));
  ASSERT_TRUE(squatter);
  auto s = tunnel().ensureTunnel();
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().message().find("socks port " + socksAddr_ + " is held by another program"),
            std::string::npos);
  EXPECT_EQ(ui_.lastTip(), "Velmora – VPN port in use by another program");
  EXPECT_TRUE(log_.has("socks port held by a foreign wireproxy - replacing it"));
  EXPECT_FALSE(tunnel().status().up);
  EXPECT_EQ(echo_.requests(), 0);  // nothing was sent to the squatter

  // The watchdog does not take the squatter for the tunnel either.
  tunnel().tunnelWanted() = true;
  Tunnel::WatchdogState state;
  std::stop_source stopped;  // skips the pause after the failed reconnect
  stopped.request_stop();
  tunnel().watchdogPass(state, stopped.get_token());
  // The stop request does not prevent the one reconnect attempt, which still fails and is counted;
  // it only cuts short the wait, 2 s after a first failure.
  EXPECT_EQ(state.failures, 1);
  EXPECT_TRUE(log_.has("reconnect failed (1): socks port " + socksAddr_ + " is held by another program"));
  EXPECT_FALSE(tunnel().status().up);

  // Bringing the VPN up for the Secure browser keeps the port holder in the tip.
  tunnel().vpnUp();
  EXPECT_EQ(ui_.lastTip(), "Velmora – VPN port in use by another program - direct connection");
}

TEST_F(TunnelTest, StaleTunnelChildOfThisInstallIsReplaced) {
  platform::SpawnOptions stale;
  stale.program = folders_.installDir / proc::kWireproxyExe;
  stale.args = {"-c", pathToUtf8(folders_.installDir / "wireproxy.conf")};
  // Spawned directly, not through the tunnel, so the tunnel has no record of this child and has to
  // find it as a leftover of the install folder.
  auto child = processes_->spawn(stale);
  ASSERT_TRUE(child);
  // Wait until the stale child really holds the port; otherwise the tunnel might start before
  // there is a conflict to resolve.
  EXPECT_TRUE(testing::eventually([&] { return portOpen(socksAddr_); }));
  ASSERT_TRUE(tunnel().ensureTunnel());
  EXPECT_TRUE(log_.has("stopped stale wireproxy (PID " + std::to_string((*child)->pid()) + ")"))
      << log_.all();
  (*child)->wait();
  EXPECT_EQ(ui_.lastTip(), "Velmora – VPN connected");
}

TEST_F(TunnelTest, WatchdogReconnectsAfterTheTunnelChildDies) {
  ASSERT_TRUE(tunnel().ensureTunnel());
  tunnel().tunnelWanted() = true;
  std::vector<int> first = wireproxies();
  ASSERT_EQ(first.size(), 1u);
  ASSERT_TRUE(processes_->kill(first[0]));
  // The start time is cleared some time after the kill, so wait for it before running the pass.
  EXPECT_TRUE(testing::eventually([&] { return tunnel().status().since == 0; }));

  Tunnel::WatchdogState state;
  // A check made just now rules out a pass that acts merely because none was made yet; the dead
  // child has to be the reason for reconnecting.
  state.lastCheck = systemClock().now();
  tunnel().watchdogPass(state, {});
  EXPECT_TRUE(log_.has("tunnel lost, reconnecting"));
  EXPECT_EQ(ui_.lastTip(), "Velmora – VPN connected");
  std::vector<std::string> tips = ui_.tips();
  // This tip is replaced once the reconnect succeeds, so it shows only in the full list, not in
  // lastTip.
  EXPECT_NE(std::find(tips.begin(), tips.end(), "Velmora – VPN lost – reconnecting…"), tips.end());
  std::vector<int> second = wireproxies();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0], first[0]);
}

TEST_F(TunnelTest, TunnelChildThatDiesLaterIsNoticedAsLost) {
  writeConf("die-after 1");
  ASSERT_TRUE(tunnel().ensureTunnel());
  tunnel().tunnelWanted() = true;
  // Its exit task clears the start time once it has gone.
  EXPECT_TRUE(testing::eventually([&] { return tunnel().status().since == 0; }));
  // Without this the replacement child would start from the die-after configuration as well and
  // soon be gone again.
  writeConf("");
  Tunnel::WatchdogState state;
  state.lastCheck = systemClock().now();
  tunnel().watchdogPass(state, {});
  EXPECT_TRUE(log_.has("tunnel lost, reconnecting"));
  EXPECT_EQ(ui_.lastTip(), "Velmora – VPN connected");
  EXPECT_NE(tunnel().status().since, 0);
}

TEST_F(TunnelTest, WatchdogReportsWrongServerAndRestoredTunnel) {
  ASSERT_TRUE(tunnel().ensureTunnel());
  tunnel().tunnelWanted() = true;
  Tunnel::WatchdogState state;  // no check yet: verifies at once
  echo_.answer("198.51.100.9");
  tunnel().watchdogPass(state, {});
  // The watchdog's tip names the address it found, unlike the one ensureTunnel sets for the same
  // mismatch.
  EXPECT_EQ(ui_.lastTip(), "Velmora – VPN on wrong server (198.51.100.9)");
  EXPECT_TRUE(log_.has("wrong exit IP 198.51.100.9"));
  echo_.answer("192.0.2.66");
  tunnel().watchdogPass(state, {});  // not up: verifies again
  EXPECT_TRUE(log_.has("tunnel restored"));
  EXPECT_EQ(ui_.lastTip(), "Velmora – VPN connected");
  // Read after the second pass, so the comparison covers the third alone. That pass gets the check
  // time the second one left in the shared state.
  int before = echo_.requests();
  tunnel().watchdogPass(state, {});  // up and checked just now: nothing sent
  EXPECT_EQ(echo_.requests(), before);
}

TEST_F(TunnelTest, WatchdogDoesNothingWhileTheTunnelIsNotWanted) {
  // An empty lastCheck asks for a check at once, yet an unwanted tunnel must win over it: no child
  // is started and no tip is set.
  Tunnel::WatchdogState state;
  tunnel().watchdogPass(state, {});
  EXPECT_TRUE(wireproxies().empty());
  EXPECT_TRUE(ui_.tips().empty());
}

// The check thread holds the tunnel lock while it sleeps on the fake clock, the pass thread has
// seen the tunnel wanted and blocks on that lock, and this thread then withdraws the wish. Once
// the check fails and lets go of the lock, the pass must look at tunnelWanted again before acting,
// or it would start a child for a browser that has closed.
TEST_F(TunnelTest, WatchdogWaitingForTheLockDoesNotRestartATunnelNoLongerWanted) {
  FakeClock clock;
  // An answer that is no address makes the check fail and pause before it tries again, which is
  // where the test needs it.
  echo_.answer("not an address");
  tunnel(clock).tunnelWanted() = true;
  std::jthread check([this] { (void)tunnel().ensureTunnel(); });
  // Let the check start its child and park in the pause after its first failed request,
  // holding the tunnel lock. The clock moves only once the child answers, so a slow start
  // (Wine, a busy machine) cannot use up the ready rounds.
  ASSERT_TRUE(testing::eventually([&] { return portOpen(socksAddr_); }, 60s));
  ASSERT_TRUE(testing::eventually(
      [&] {
        // The condition itself moves the clock, so the steps end with the first echo request and
        // the check stays asleep in the pause that follows.
        if (clock.sleepers() > 0) clock.advance(250ms);
        return echo_.requests() > 0;
      },
      60s));
  EXPECT_TRUE(testing::eventually([&] { return clock.sleepers() > 0; }));
  Tunnel::WatchdogState state;
  state.lastCheck = clock.now();
  std::jthread pass([this, &state] { tunnel().watchdogPass(state, {}); });
  std::this_thread::sleep_for(100ms);  // the pass has seen the tunnel wanted and waits for the lock
  tunnel().tunnelWanted() = false;     // meanwhile the Secure browser was closed
  {
    // The driver must run until both joins are done, since the check can only leave its fake sleep
    // when the clock moves, and the pass waits for the check.
    ClockDriver driver(clock);
    check.join();
    pass.join();
  }
  EXPECT_TRUE(wireproxies().empty()) << log_.all();
  // This tip comes from the failed check; its still being the last one shows that the pass set
  // none after it.
  EXPECT_EQ(ui_.lastTip(), "Velmora – VPN not responding");
}

TEST_F(TunnelTest, VpnDownStopsTheTunnelAndStaleChildren) {
  ASSERT_TRUE(tunnel().ensureTunnel());
  tunnel().vpnDown();
  EXPECT_TRUE(wireproxies().empty());
  EXPECT_EQ(ui_.lastTip(), "Velmora – VPN off");
  EXPECT_FALSE(tunnel().status().up);
}

TEST_F(TunnelTest, VpnUpDoesNothingOnceTheTunnelIsNoLongerWanted) {
  // The wanted flag starts as false, so this call must leave without starting a child.
  tunnel().vpnUp();
  EXPECT_TRUE(wireproxies().empty());
  writeConf("exit-now");
  tunnel().tunnelWanted() = true;
  tunnel().vpnUp();
  // With the same configuration ensureTunnel alone ends at "VPN is not working"; vpnUp puts its
  // own tip over that, because the browser goes on without the tunnel.
  EXPECT_EQ(ui_.lastTip(), "Velmora – VPN unavailable - direct connection");
}

// Ten failures reach the limit exactly; 17 would give 34 s without it.
TEST(ReconnectPause, GrowsTwoSecondsPerFailureUpToTwenty) {
  EXPECT_EQ(reconnectPause(1), 2s);
  EXPECT_EQ(reconnectPause(5), 10s);
  EXPECT_EQ(reconnectPause(10), 20s);
  EXPECT_EQ(reconnectPause(17), 20s);
}

}  // namespace
}  // namespace velmora::vpn
