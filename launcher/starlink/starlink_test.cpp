/*
 * Checks the dish probe, the network name rules, the reachability dials and the watcher's rounds,
 * using loopback sockets, a simulated Wi-Fi and a fake clock. The Watch fixture gathers its setup
 * in config_, and watcher() copies that into a new StarlinkWatcher, so a changed address reaches
 * only watchers made afterwards. The Watch tests call round() by hand to step through the states,
 * except the last one, which starts the real thread.
 */
#include "launcher/starlink/starlink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "http/http.h"
#include "platform/sim/sim_wifi.h"
#include "platform/tcp.h"
#include "tests/support/eventually.h"
#include "tests/support/ports.h"
#include "tests/support/protobuf_fields.h"
#include "tests/support/temp_dir.h"

namespace velmora::starlink {
namespace {

using namespace std::chrono_literals;
using velmora::testing::freeLoopbackAddr;
using velmora::testing::freeLoopbackPort;

// The dish's gRPC-web endpoint on loopback, answering with scripted bytes.
class FakeDish {
 public:
  FakeDish() {
    server_ = std::move(*http::Server::listen("127.0.0.1:0"));
    server_->serve([this](http::Request& r, http::ResponseWriter& w) {
      // Requests are handled while the test goes on, so the handler and answer() share this lock.
      std::lock_guard lock(mu_);
      requests_++;
      path_ = r.path;
      contentType_ = r.headers.get("Content-Type");
      grpcWeb_ = r.headers.get("X-Grpc-Web");
      body_ = http::readBody(r, 1024).value_or("");
      w.header().set("Content-Type", "application/grpc-web+proto");
      (void)w.write(answer_);
    });
  }
  void answer(std::string bytes) {
    std::lock_guard lock(mu_);
    answer_ = std::move(bytes);
  }
  uint16_t port() const { return server_->port(); }
  int requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }
  // Details of the latest request. Each request overwrites them, so read them after the probe has
  // returned.
  std::string path_, contentType_, grpcWeb_, body_;

 private:
  std::unique_ptr<http::Server> server_;
  mutable std::mutex mu_;
  std::string answer_;
  int requests_ = 0;
};

DishProbe probe(uint16_t grpc, uint16_t plain) {
  return slProbeDish({"127.0.0.1", grpc, plain}, std::chrono::steady_clock::now() + 4s);
}

TEST(DishProbe, AnswersFromTheGrpcPort) {
  FakeDish dish;
  // Nothing listens on the plain port, so a dish found here can only have come from the gRPC port.
  uint16_t closed = freeLoopbackPort();
  struct Case {
    const char* name;
    std::string answer;
    const char* state;
  } cases[] = {
      {"online", testing::statusAnswer(0.01f, false, false), "online"},
      {"outage by drop rate", testing::statusAnswer(0.99f, false, false), "outage"},
      {"obstructed", testing::statusAnswer(0.2f, true, false), "obstructed"},
      {"trailer only", testing::frame(0x80, "grpc-status:12\r\n"), "online"},
      {"garbage", "\x07garbage", "online"},
  };
  // The last two cases carry no status that can be read, yet still give "online": a dish that
  // answers at all counts as present and working.
  for (const auto& c : cases) {
    dish.answer(c.answer);
    auto p = probe(dish.port(), closed);
    EXPECT_TRUE(p.dish) << c.name;
    EXPECT_EQ(p.state, c.state) << c.name;
  }
  // These values come from the fifth and last probe of the loop.
  EXPECT_EQ(dish.path_, "/SpaceX.API.Device.Device/Handle");
  EXPECT_EQ(dish.contentType_, "application/grpc-web+proto");
  EXPECT_EQ(dish.grpcWeb_, "1");
  EXPECT_EQ(dish.body_, std::string(kStatusRequest));
}

TEST(DishProbe, PlainPortOnlyMeansOnlineWithoutARequest) {
  auto plain = platform::listenTcp("127.0.0.1", 0);
  ASSERT_TRUE(plain);
  // Nobody reads or replies on the plain listener, so "online" has to follow from the connection
  // alone.
  auto p = probe(freeLoopbackPort(), (*plain)->port());
  EXPECT_TRUE(p.dish);
  EXPECT_EQ(p.state, "online");
}

TEST(DishProbe, NothingListeningMeansNoDish) {
  auto p = probe(freeLoopbackPort(), freeLoopbackPort());
  EXPECT_FALSE(p.dish);
  EXPECT_EQ(p.state, "");
}

TEST(StarlinkNames, Rules) {
  // The padded entry checks that both sides are trimmed. The blank one must not make "Home" or an
  // empty name match.
  std::vector<std::string> saved = {"  MyDish ", ""};
  EXPECT_FALSE(isStarlinkSSID("", saved));
  EXPECT_TRUE(isStarlinkSSID("my starlink wifi", saved));
  EXPECT_TRUE(isStarlinkSSID("mydish", saved));
  EXPECT_TRUE(isStarlinkSSID(" MYDISH ", saved));
  EXPECT_FALSE(isStarlinkSSID("Home", saved));
}

TEST(StarlinkNames, SavedFileMissingOrBrokenIsEmpty) {
  velmora::testing::TempDir dir;
  EXPECT_TRUE(slSaved(dir.path() / "starlink.json").empty());
  EXPECT_TRUE(slSaved(velmora::testing::writeText(dir.path(), "a.json", "{broken")).empty());
  // A single number in the list is enough to reject the file's names.
  EXPECT_TRUE(slSaved(velmora::testing::writeText(dir.path(), "b.json", "{\"ssids\":[1]}")).empty());
  // The key is found whatever its case: "SSIDs" serves as "ssids".
  EXPECT_EQ(slSaved(velmora::testing::writeText(dir.path(), "c.json", "{\"SSIDs\":[\"A\",\"B\"]}")),
            (std::vector<std::string>{"A", "B"}));
}

TEST(NetUp, OneAnsweringTargetIsEnough) {
  auto open = platform::listenTcp("127.0.0.1", 0);
  std::string up = "127.0.0.1:" + std::to_string((*open)->port());
  std::string down = freeLoopbackAddr();
  // The text without a colon fails before any dial and does not spoil the answer of the open port.
  EXPECT_TRUE(netUp({down, up, "not an address"}, 1500ms));
  EXPECT_FALSE(netUp({down, down}, 1500ms));
  // With no targets no thread sets the flag, so an empty list means offline.
  EXPECT_FALSE(netUp({}, 1500ms));
}

// A watcher wired to loopback: a fake dish (or none), a reachability target that answers
// or not, a scripted Wi-Fi and a fake clock.
class Watch : public ::testing::Test {
 protected:
  // Members are built before this body runs, so the listener that setInternet() asks for its port
  // already exists.
  Watch() { setInternet(true); }
  void setInternet(bool up) {
    // The offline case uses a free address where nothing listens, so the dial fails without any
    // outside network.
    config_.reachability = {up ? "127.0.0.1:" + std::to_string((*reachable_)->port()) : freeLoopbackAddr()};
  }
  void noDish() { config_.dish = {"127.0.0.1", freeLoopbackPort(), freeLoopbackPort()}; }
  void withDish(const std::string& answer) {
    dish_.answer(answer);
    config_.dish = {"127.0.0.1", dish_.port(), freeLoopbackPort()};
  }
  std::unique_ptr<StarlinkWatcher> watcher() {
    config_.savedFile = dir_.path() / "starlink.json";
    return std::make_unique<StarlinkWatcher>(config_, wifi_, clock_);
  }

  velmora::testing::TempDir dir_;
  // Kept open for the whole test; closing it would look like an internet loss.
  Result<std::unique_ptr<platform::TcpListener>> reachable_ = platform::listenTcp("127.0.0.1", 0);
  FakeDish dish_;
  WatcherConfig config_;
  platform::SimWifi wifi_;
  FakeClock clock_;
};

TEST_F(Watch, NothingSeenPublishesAnEmptyRecordAndWaitsLong) {
  noDish();
  wifi_.setCurrent("Home");
  auto w = watcher();
  EXPECT_EQ(w->latest(), nullptr);
  // Internet up, no dish and no Starlink network: none of the reasons for the short pause applies.
  EXPECT_EQ(w->round(), 30s);
  auto rec = w->latest();
  ASSERT_NE(rec, nullptr);
  EXPECT_FALSE(rec->Dish);
  EXPECT_FALSE(rec->Router);
  EXPECT_FALSE(rec->Saver);
  EXPECT_EQ(rec->State, "");
  EXPECT_EQ(rec->SSID, "Home");
  EXPECT_EQ(toJson(*rec).dump(),
            R"({"dish":false,"router":false,"state":"","ssid":"Home","saver":false,"at":)" +
                std::to_string(rec->At) + "}");
}

TEST_F(Watch, StarlinkNetworkWithoutDish) {
  noDish();
  wifi_.setCurrent("my starlink");
  auto w = watcher();
  // The network name alone sets Router, and through it Saver, which selects the short pause.
  EXPECT_EQ(w->round(), 15s);
  EXPECT_TRUE(w->latest()->Router);
  EXPECT_TRUE(w->latest()->Saver);
  EXPECT_EQ(w->latest()->State, "online");
  setInternet(false);
  // A new watcher is needed because the first one keeps its own copy of the reachability targets.
  w = watcher();
  w->round();
  EXPECT_EQ(w->latest()->State, "offline");
}

TEST_F(Watch, InternetLossTurnsOnlineIntoOutageButKeepsObstructed) {
  setInternet(false);
  withDish(testing::statusAnswer(0.0f, false, false));
  auto w = watcher();
  w->round();
  EXPECT_TRUE(w->latest()->Dish);
  EXPECT_EQ(w->latest()->State, "outage");
  // The same FakeDish on the same port gets a new answer, so the existing watcher sees it without
  // being rebuilt.
  withDish(testing::statusAnswer(0.0f, true, false));
  w->round();
  EXPECT_EQ(w->latest()->State, "obstructed");
}

TEST_F(Watch, SecondOfflineRoundJoinsASavedNetworkOnce) {
  noDish();
  setInternet(false);
  velmora::testing::writeText(dir_.path(), "starlink.json", R"({"ssids":["Dish Net"]})");
  wifi_.setCurrent("Cafe");
  // "Cafe" is passed over, "dish net" matches the saved "Dish Net" in another case, and
  // "STARLINK-2" is left alone because a round tries one network.
  wifi_.setVisible({"Cafe", "dish net", "STARLINK-2"});
  wifi_.setConnectFails(true);
  auto w = watcher();
  // The first offline round only counts; the join needs two in a row.
  EXPECT_EQ(w->round(), 15s);
  EXPECT_TRUE(wifi_.attempts().empty());
  w->round();
  EXPECT_EQ(wifi_.attempts(), (std::vector<std::string>{"dish net"}));
  EXPECT_FALSE(w->latest()->Router);

  // A failed join waits 180 seconds.
  clock_.advance(170s);
  // 170 seconds after the failed attempt is still within the gap, so the count stays at one.
  w->round();
  EXPECT_EQ(wifi_.attempts().size(), 1u);
  // 181 seconds in total, just past the 180 that must be exceeded.
  clock_.advance(11s);
  wifi_.setConnectFails(false);
  w->round();
  EXPECT_EQ(wifi_.attempts().size(), 2u);
  EXPECT_TRUE(w->latest()->Router);
  EXPECT_EQ(w->latest()->SSID, "dish net");
  EXPECT_EQ(w->latest()->State, "");  // no dish answered; the join came after the state was set
}

TEST_F(Watch, NameWithAQuoteNeverReachesTheTool) {
  noDish();
  setInternet(false);
  wifi_.setVisible({"STARLINK \"guest\""});
  auto w = watcher();
  // Two rounds are needed to reach the join. The name does contain "starlink", so the watcher
  // picks it, and the refusal comes from the Wi-Fi side, which records no attempt.
  w->round();
  w->round();
  EXPECT_TRUE(wifi_.attempts().empty());
  EXPECT_FALSE(w->latest()->Router);
}

TEST_F(Watch, LoopRunsUntilTheWatcherIsDestroyed) {
  noDish();
  wifi_.setCurrent("starlink");
  auto w = watcher();
  w->start();
  // The loop sleeps only after a round, so one sleeper means that the first record is already
  // published.
  EXPECT_TRUE(velmora::testing::eventually([&] { return clock_.sleepers() > 0; }));
  ASSERT_NE(w->latest(), nullptr);
  EXPECT_TRUE(w->latest()->Router);
  w.reset();  // stops the sleeping loop and joins it
}

}  // namespace
}  // namespace velmora::starlink
