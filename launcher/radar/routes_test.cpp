/*
 * Drives the radar routes through a test HTTP server, with a Radar on a temporary folder and a
 * fake clock. Adverts are fed straight into the registry, requests go over HTTP, and the effects
 * are read from the replies or back from the registry. The save callback only counts its calls,
 * which shows which requests asked for a save. The decoder of the posted body is also tested
 * without a server.
 */
#include "launcher/radar/routes.h"

#include <gtest/gtest.h>

#include <atomic>

#include "base/json.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace velmora::radar {
namespace {
using http::testing::fetch;
using namespace std::chrono_literals;

const std::vector<std::pair<std::string, std::string>> kPage = {{"X-Tassiro", "1"}};

class RouteTest : public ::testing::Test {
 protected:
  // The routes are registered after all members are built but before a test body can fetch
  // anything.
  RouteTest() {
    registerRadar(router_, RadarRoutes{radar_, [] { return int64_t{777}; }, [this] { saves_++; }});
  }
  std::string url(std::string_view target) { return server_.url(target); }
  // A reply that is not JSON comes back as a null value, so a comparison with the expected object
  // fails instead of reading a missing result.
  Json post(std::string_view route, const std::string& body, long wantStatus) {
    auto r = fetch(url(route), "POST", kPage, body);
    EXPECT_EQ(r.status, wantStatus) << route << " " << body << ": " << r.body;
    auto j = parseJson(r.body);
    return j ? *j : Json();
  }

  // Member order matters: radar_ is built from dir_ and clock_, and server_ comes last so that it
  // is destroyed first, while the router and the registry its handler uses still exist.
  testing::TempDir dir_;
  FakeClock clock_;
  Radar radar_{dir_.path() / "radar.json", clock_};
  http::Router router_;
  // Raised inside a request handler and read by the test body, hence atomic.
  std::atomic<int> saves_{0};
  http::testing::TestServer server_{[this](http::Request& r, http::ResponseWriter& w) { router_(r, w); }};
};

TEST_F(RouteTest, ListReportsDevicesAlertsAndTheWatcher) {
  platform::LeAdvert a;
  // Only five bytes are given; the missing top byte prints as 00, so the address reads
  // 00:01:02:03:04:05.
  a.addr = 0x0102030405;
  a.rssi = -60;
  clock_.advance(1min);
  radar_.FeedLE(a);
  radar_.setLeStatus(LeStatus::kStopped);
  auto r = fetch(url("/radar/list?since=0"), "GET", kPage);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.header("content-type"), "application/json");
  EXPECT_EQ(r.header("cache-control"), "no-store");
  auto j = parseOrderedJson(r.body);
  ASSERT_TRUE(j);
  // The ordered parser keeps members as sent, so this list checks their order as well as their
  // names.
  std::vector<std::string> keys;
  for (auto it = j->begin(); it != j->end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"ok", "now", "le", "classicAt", "devices", "alerts"}));
  EXPECT_EQ((*j)["le"], "stopped");
  EXPECT_EQ((*j)["classicAt"], 777);
  EXPECT_EQ((*j)["now"], radar_.nowMs());
  EXPECT_EQ((*j)["devices"][0]["addr"], "00:01:02:03:04:05");
  EXPECT_EQ((*j)["devices"][0]["bars"], 3);
  EXPECT_EQ((*j)["alerts"][0]["kind"], "near");
  // With since at 1 the one alert is no longer returned. The request is a POST, which the list
  // route accepts because it does not test the method.
  EXPECT_EQ(fetch(url("/radar/list?since=1"), "POST", kPage).body.find("\"alerts\":[]") != std::string::npos,
            true);
  // A number too long for 64 bits saturates instead of failing or wrapping around.
  auto huge = fetch(url("/radar/list?since=123456789012345678901234567890"), "GET", kPage);
  EXPECT_EQ(huge.status, 200);
  EXPECT_NE(huge.body.find("\"kind\":\"near\""), std::string::npos) << "an ID past this run reads as 0";
}

TEST_F(RouteTest, GuardAndMethodAndBodyErrors) {
  struct Case {
    const char* what;
    std::string route, method;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    long status;
    std::string reply;
  };
  // The rows follow the order of the checks: guard 403, method 405, body 400, then the registry's
  // own answer. The long body is valid JSON, so only its size can refuse it. The same unheard
  // address gives 404 when marked known and 409 when calibrated.
  const Case cases[] = {
      {"no page header", "/radar/list", "GET", {}, "", 403, "forbidden\n"},
      {"web origin",
       "/radar/list",
       "GET",
       {{"X-Tassiro", "1"}, {"Origin", "https://evil.example"}},
       "",
       403,
       "forbidden\n"},
      {"GET of known", "/radar/known", "GET", kPage, "", 405, "POST\n"},
      {"GET of calibrate", "/radar/calibrate", "GET", kPage, "", 405, "POST\n"},
      {"not JSON", "/radar/known", "POST", kPage, "addr=1", 400, "bad request\n"},
      {"empty addr", "/radar/known", "POST", kPage, R"({"addr":"","known":true})", 400, "bad request\n"},
      {"wrong type", "/radar/known", "POST", kPage, R"({"addr":"AA","known":"yes"})", 400, "bad request\n"},
      {"over 4096 bytes", "/radar/known", "POST", kPage,
       R"({"addr":"AA","label":")" + std::string(5000, 'x') + "\"}", 400, "bad request\n"},
      {"calibrate without addr", "/radar/calibrate", "POST", kPage, R"({"address":"AA"})", 400,
       "bad request\n"},
      {"unknown device", "/radar/known", "POST", kPage, R"({"addr":"00:00:00:00:00:09","known":true})", 404,
       "{\"ok\":false,\"error\":\"not found\"}\n"},
      {"no signal", "/radar/calibrate", "POST", kPage, R"({"addr":"00:00:00:00:00:09"})", 409,
       "{\"ok\":false,\"error\":\"no signal\"}\n"},
  };
  for (const Case& c : cases) {
    auto r = fetch(url(c.route), c.method, c.headers, c.body);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.body, c.reply) << c.what;
  }
  // None of the refused requests may reach the save callback.
  EXPECT_EQ(saves_, 0);
}

TEST_F(RouteTest, KnownCalibrateAndForgetChangeTheRegistryAndSaveInTheBackground) {
  platform::LeAdvert a;
  a.addr = 0xA1;
  a.rssi = -75;
  radar_.FeedLE(a);
  // The member is spelled "Addr" and the address ends in a lower-case a1, yet both match; the
  // label's outer spaces are expected to go.
  EXPECT_EQ(post("/radar/known", R"({"Addr":"00:00:00:00:00:a1","known":true,"label":" Naabri koer "})", 200),
            Json({{"ok", true}}));
  EXPECT_EQ(post("/radar/calibrate", R"({"addr":"00:00:00:00:00:A1"})", 200), Json({{"ok", true}}));
  auto d = radar_.List().at(0);
  EXPECT_TRUE(d.Known);
  EXPECT_EQ(d.Label, "Naabri koer");
  // The single advert had a strength of -75, and calibration takes that value over.
  EXPECT_EQ(d.Cal, -75);
  // One save for the known request and one for the calibration; forgetting below adds the third.
  EXPECT_EQ(saves_, 2);
  post("/radar/known", R"({"addr":"00:00:00:00:00:A1","forget":true})", 200);
  EXPECT_TRUE(radar_.List().empty());
  EXPECT_EQ(saves_, 3);
}

TEST(KnownBody, DecodesOptionalMembers) {
  auto b = decodeKnownBody(R"({"addr":"x","label":null})");
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->known);
  EXPECT_FALSE(b->label);
  EXPECT_FALSE(b->forget);
  EXPECT_FALSE(decodeKnownBody("[]"));
  // The number 1 does not pass for true: forget must be a JSON boolean.
  EXPECT_FALSE(decodeKnownBody(R"({"forget":1})"));
}

}  // namespace
}  // namespace velmora::radar
