/*
 * Drives the status service over real loopback HTTP, with the tunnel, VPN switch, Wi-Fi and clock
 * replaced by doubles. The fixture fills options_ with accessors that read its own members; a test
 * adjusts those, calls start() and then checks replies, recorded switches or log lines. Since
 * start() moves options_ away, options have to be set before it, while members such as vpn_ still
 * steer the running service.
 */
#include "launcher/services/status_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "base/log.h"
#include "http/reply.h"
#include "launcher/starlink/starlink.h"
#include "platform/atomic_write.h"
#include "platform/sim/sim_wifi.h"
#include "platform/tcp.h"
#include "tests/support/eventually.h"
#include "tests/support/log_capture.h"
#include "tests/support/ports.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace velmora::services {
namespace {

using http::testing::fetch;
using namespace std::chrono_literals;
using velmora::testing::freeLoopbackPort;

// The accessors capture this and look at the members on each call, so the fixture has to outlive
// the service.
class StatusServiceTest : public ::testing::Test {
 protected:
  StatusServiceTest() {
    options_.folders.installDir = dir_.path() / "install";
    options_.folders.dataDir = dir_.path() / "data";
    std::filesystem::create_directories(options_.folders.installDir);
    std::filesystem::create_directories(options_.folders.dataDir);
    // Port 0 lets the system pick a free port; url() takes the real one from address().
    options_.settings.statusAddr = "127.0.0.1:0";
    // Every outside endpoint points at loopback: a dish that is not there, a reachable target.
    options_.settings.starlinkDish = "127.0.0.1";
    // Nothing is expected to listen on these two ports, so the watcher's dish probe finds no dish.
    options_.settings.starlinkPorts = {freeLoopbackPort(), freeLoopbackPort()};
    // reachable_ is a member with its own initialiser, so it is already listening when this body
    // runs.
    options_.settings.reachability = {"127.0.0.1:" + std::to_string((*reachable_)->port())};
    options_.clock = &clock_;
    options_.sources.tunnel = [this] { return tunnel_; };
    options_.sources.socksOpen = [this] {
      // Counted so that a test can prove the port was not probed at all.
      socksProbes_++;
      return true;
    };
    options_.sources.vpnWanted = [this] { return vpn_.load(); };
    options_.sources.vpnSwitch = [this](bool on) -> Status {
      // Returns before recording, so a refused choice leaves both switches_ and vpn_ as they were.
      if (storeFull_) return fail("VPN setting not saved: No space left on device");
      switches_.push_back(on);
      vpn_ = on;
      return {};
    };
  }

  void start() {
    auto s = serveStatus(std::move(options_));
    ASSERT_TRUE(s) << s.error().message();
    service_ = std::move(*s);
  }
  // Starts with a Wi-Fi double on network ssid and waits for the watcher's first round.
  void startWithWifi(const std::string& ssid) {
    auto wifi = std::make_unique<platform::SimWifi>();
    wifi->setCurrent(ssid);
    options_.wifi = std::move(wifi);
    start();
    // Without this wait a null "starlink" could simply mean that no round had finished yet.
    EXPECT_TRUE(testing::eventually([&] { return service_->starlink()->latest() != nullptr; }));
  }
  std::string url(const std::string& target) { return "http://" + service_->address() + target; }
  // Expects a 200, so tests for 403, 404 or 409 call fetch() directly.
  Json get(const std::string& target) {
    auto r = fetch(url(target), "GET", {{"X-Tassiro", "1"}});
    EXPECT_EQ(r.status, 200) << target;
    auto doc = parseJson(r.body);
    EXPECT_TRUE(doc) << r.body;
    return doc ? *doc : Json();
  }

  velmora::testing::TempDir dir_;
  Result<std::unique_ptr<platform::TcpListener>> reachable_ = platform::listenTcp("127.0.0.1", 0);
  FakeClock clock_;
  StatusOptions options_;
  // A plain struct read by request handlers, so tests set it before start().
  TunnelStatus tunnel_;
  std::atomic<bool> vpn_{false};
  std::atomic<int> socksProbes_{0};
  std::vector<bool> switches_;
  bool storeFull_ = false;
  // Declared last and therefore destroyed first, while the members its accessors read still exist.
  std::unique_ptr<StatusService> service_;
};

// The default TunnelStatus has since at 0, which makes "tunnel" and "socks" false without asking
// socksOpen.
TEST_F(StatusServiceTest, StatusHasTheNineKeysWithNoTunnel) {
  start();
  Json s = get("/status");
  std::vector<std::string> keys;
  for (auto it = s.begin(); it != s.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"active", "checked", "conf", "now", "since", "socks", "starlink",
                                            "tunnel", "vpn"}));
  EXPECT_EQ(s["tunnel"], false);
  EXPECT_EQ(s["socks"], false);
  EXPECT_EQ(s["since"], 0);
  EXPECT_EQ(s["conf"], false);
  EXPECT_TRUE(s["starlink"].is_null());
  // Exact equality works because both sides read the same FakeClock, which the test does not
  // advance.
  EXPECT_EQ(s["now"],
            std::chrono::duration_cast<std::chrono::seconds>(clock_.wallNow().time_since_epoch()).count());
  EXPECT_EQ(socksProbes_, 0);  // no proxy, no probe
}

// A non-zero since turns "tunnel" on and lets the port probe run; "active" needs both up and
// wanted.
TEST_F(StatusServiceTest, StatusReadsTheTunnelValues) {
  tunnel_ = {1700000000, true, 1700000100, true};
  vpn_ = true;
  // Only the file's existence counts, not its content. It is written before start() because
  // options_ is moved from there.
  writeFileAtomic(options_.folders.installDir / "wireproxy.conf", "[Interface]\n").value();
  start();
  Json s = get("/status");
  EXPECT_EQ(s["tunnel"], true);
  EXPECT_EQ(s["socks"], true);
  EXPECT_EQ(s["since"], 1700000000);
  EXPECT_EQ(s["checked"], 1700000100);
  EXPECT_EQ(s["active"], true);
  EXPECT_EQ(s["vpn"], true);
  EXPECT_EQ(s["conf"], true);
}

// Empty functions are legal sources: /vpn?on=1 still answers 200, as get() checks, but nothing is
// switched.
TEST_F(StatusServiceTest, UnwiredSourcesReadAsNothing) {
  options_.sources = {};
  start();
  Json s = get("/status");
  EXPECT_EQ(s["tunnel"], false);
  EXPECT_EQ(s["vpn"], false);
  EXPECT_EQ(get("/vpn?on=1")["vpn"], false);
}

// "yes" and a missing value only read the state. Of two values the first counts, so on=1&on=0
// switches on; the later on=0 switches off, which gives the recorded {true, false}.
TEST_F(StatusServiceTest, VpnSwitchesOnlyOnZeroOrOne) {
  start();
  EXPECT_EQ(get("/vpn?on=yes").dump(), R"({"active":false,"conf":false,"vpn":false})");
  EXPECT_EQ(get("/vpn").dump(), R"({"active":false,"conf":false,"vpn":false})");
  EXPECT_TRUE(switches_.empty());
  EXPECT_EQ(get("/vpn?on=1&on=0")["vpn"], true);
  EXPECT_EQ(get("/vpn?on=0")["vpn"], false);
  EXPECT_EQ(switches_, (std::vector<bool>{true, false}));
  // Refused requests never switch.
  EXPECT_EQ(fetch(url("/vpn?on=1"), "GET", {{"Origin", "https://evil.example"}, {"X-Tassiro", "1"}}).status,
            403);
  // A foreign Host is refused like a foreign Origin, even with the X-Tassiro header present; the
  // count below stays at 2.
  EXPECT_EQ(fetch(url("/vpn?on=1"), "GET", {{"Host", "evil.example:25345"}, {"X-Tassiro", "1"}}).status, 403);
  EXPECT_EQ(switches_.size(), 2u);
}

// The body carries the error beside "vpn":true, because the old choice stays in force when on=0
// cannot be stored.
TEST_F(StatusServiceTest, VpnChoiceThatCannotBeStoredIsAConflictNamingTheError) {
  vpn_ = true;
  storeFull_ = true;
  start();
  auto r = fetch(url("/vpn?on=0"), "GET", {{"X-Tassiro", "1"}});
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(
      r.body,
      R"({"active":false,"conf":false,"error":"VPN setting not saved: No space left on device","vpn":true})"
      "\n");
  EXPECT_TRUE(switches_.empty());
}

// Portable mode overrides the stored choice: vpn_ is true, yet both routes report false.
TEST_F(StatusServiceTest, PortableModeShowsVpnOff) {
  options_.folders.portableMode = true;
  vpn_ = true;
  start();
  EXPECT_EQ(get("/vpn?on=1")["vpn"], false);
  EXPECT_EQ(get("/status")["vpn"], false);
}

// The network name alone makes the router true here, as no dish answers; the record is shown when
// either flag is set.
TEST_F(StatusServiceTest, StarlinkRecordAppearsOnceTheWatcherSeesARouter) {
  startWithWifi("STARLINK-7");
  Json sl = get("/status")["starlink"];
  ASSERT_TRUE(sl.is_object());
  EXPECT_EQ(sl["router"], true);
  EXPECT_EQ(sl["dish"], false);
  EXPECT_EQ(sl["state"], "online");
  EXPECT_EQ(sl["ssid"], "STARLINK-7");
  EXPECT_EQ(sl["saver"], true);
}

// The watcher does hold a record here; it is written as null because both of its flags are false.
TEST_F(StatusServiceTest, StarlinkIsNullWhileNeitherDishNorRouter) {
  startWithWifi("Home");
  EXPECT_TRUE(get("/status")["starlink"].is_null());
}

// The POST must also leave a file in the data folder. /update is 404 because no extension
// registered it.
TEST_F(StatusServiceTest, SpeedDialIsServedAndUnknownPathsAre404) {
  start();
  auto r = fetch(url("/speeddial"), "POST", {{"X-Tassiro", "1"}},
                 R"({"Tiles":[{"title":"A","url":"https://a.example"}]})");
  EXPECT_EQ(r.body, "{\"ok\":true}\n");
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "data" / "speeddial.json"));
  EXPECT_EQ(fetch(url("/update"), "GET", {{"X-Tassiro", "1"}}).status, 404);
}

TEST_F(StatusServiceTest, ExtensionsRunInStepOrderAroundTheSpeedDial) {
  std::vector<std::string> order;
  // Builds an extension that notes its name, plus "+dial" if /speeddial is already routed, and
  // registers a route of its own. Capturing order by reference is fine because the extensions run
  // inside start().
  auto step = [&](StartStep s, std::string name, bool ok = true) {
    return StatusExtension{s, name, [&order, name, ok](ServiceHub& hub) -> Status {
                             order.push_back(name + (hub.router().has("/speeddial") ? "+dial" : ""));
                             hub.router().handle("/" + name, [](http::Request&, http::ResponseWriter& w) {
                               http::replyText(w, 200, "hi");
                             });
                             if (!ok) return fail("no radio");
                             return {};
                           }};
  };
  // Listed out of order on purpose; sorting by step gives media, apps, books, nearby. The failure
  // of media must not stop the three after it.
  options_.extensions = {step(StartStep::kNearbyRoutes, "nearby"), step(StartStep::kBooks, "books"),
                         step(StartStep::kMedia, "media", false), step(StartStep::kApps, "apps")};
  {
    testing::LogCapture log;
    start();
    EXPECT_TRUE(log.has("media not started: no radio")) << log.all();
  }
  EXPECT_EQ(order, (std::vector<std::string>{"media", "apps", "books+dial", "nearby+dial"}));
  EXPECT_EQ(fetch(url("/nearby")).body, "hi\n");
}

// Calls serveStatus() directly because start() asserts success. Exactly one log line is expected,
// since a failed bind returns before anything else starts.
TEST_F(StatusServiceTest, BusyPortIsLoggedAndReturned) {
  auto taken = platform::listenTcp("127.0.0.1", 0);
  options_.settings.statusAddr = "127.0.0.1:" + std::to_string((*taken)->port());
  testing::LogCapture log;
  auto s = serveStatus(std::move(options_));
  std::vector<std::string> lines = log.lines();
  EXPECT_FALSE(s);
  ASSERT_EQ(lines.size(), 1u);
  // Matches only the end, so whatever the logger puts in front of the message does not matter.
  EXPECT_THAT(lines[0],
              ::testing::EndsWith("status endpoint not started: listen tcp " + std::string("127.0.0.1:") +
                                  std::to_string((*taken)->port()) + ": bind: address already in use"));
}

}  // namespace
}  // namespace velmora::services
