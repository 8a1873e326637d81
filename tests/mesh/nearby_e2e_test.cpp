// Two real launchers on one simulated radio, driven only through their page APIs: they
// link by themselves, exchange sealed feed messages and a chat.
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "base/file.h"
#include "base/http_client.h"
#include "base/json.h"
#include "base/path.h"
#include "platform/tcp.h"
#include "tests/support/eventually.h"
#include "tests/support/launcher_install.h"
#include "tests/support/ports.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::freeLoopbackPort;
using testing::LauncherInstall;

// The page's event stream, read in the background by a thread that runs until the
// launcher closes the connection, which may be after this object is gone: what it reads
// lives as long as either of them.
class EventStream {
 public:
  EventStream(const std::string& base, const std::string& me) {
    std::thread([seen = seen_, base, me] {
      HttpRequest r;
      r.url = base + "/nearby/events";
      r.headers = {{"X-Tassiro", "1"}, {"X-QV-Me", me}};
      r.sink = [&seen](std::string_view data) {
        std::lock_guard lock(seen->mu);
        seen->buf.append(data);
        for (size_t nl; (nl = seen->buf.find('\n')) != std::string::npos; seen->buf.erase(0, nl + 1)) {
          if (auto j = parseJson(seen->buf.substr(0, nl))) seen->events.push_back(*j);
        }
        seen->cv.notify_all();
        return true;
      };
      (void)httpFetch(r);
    }).detach();
  }

  // The first event of that type at or after index from, with its index.
  std::optional<std::pair<size_t, Json>> find(const std::string& type, size_t from = 0,
                                              std::chrono::milliseconds timeout = 15s) {
    std::unique_lock lock(seen_->mu);
    std::optional<std::pair<size_t, Json>> hit;
    seen_->cv.wait_for(lock, timeout, [&] {
      for (size_t i = from; i < seen_->events.size(); i++) {
        if (seen_->events[i]["type"] == type) {
          hit = {i, seen_->events[i]};
          return true;
        }
      }
      return false;
    });
    return hit;
  }
  int count(const std::string& type) {
    std::lock_guard lock(seen_->mu);
    int n = 0;
    for (const auto& e : seen_->events) n += e["type"] == type;
    return n;
  }

 private:
  struct Seen {
    std::mutex mu;
    std::condition_variable cv;
    std::string buf;
    std::vector<Json> events;
  };
  const std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
};

struct Launcher {
  Launcher(const std::filesystem::path& air, const std::string& addr, const std::string& name)
      : port(freeLoopbackPort()),
        install(false, Json{{"statusAddr", "127.0.0.1:" + std::to_string(port)},
                            {"bluetooth", "sim:" + pathToUtf8(air)},
                            {"btSimAddress", addr},
                            {"btSimName", name}}),
        address(addr) {
    child = install.start({"uhilduv"});
    EXPECT_TRUE(child);
    EXPECT_TRUE(install.waitForLog("step tray: ready", 10s)) << install.log();
  }
  ~Launcher() { stop(); }
  void stop() { testing::endLauncher(child.get()); }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
  HttpResponse post(const std::string& route, const Json& body) {
    HttpRequest r;
    r.method = "POST";
    r.url = base() + route;
    r.headers = {{"X-Tassiro", "1"}, {"X-QV-Me", me}, {"Content-Type", "application/json"}};
    r.body = body.dump();
    r.timeout = 50s;
    auto resp = httpFetch(r);
    EXPECT_TRUE(resp) << route;
    return resp ? *resp : HttpResponse{};
  }
  // The status service answers once the launcher has started it.
  bool waitServing() {
    return velmora::testing::eventually([&] {
      HttpRequest r;
      r.url = base() + "/nearby/state";
      r.headers = {{"X-Tassiro", "1"}};
      r.timeout = 1s;
      auto resp = httpFetch(r);
      return resp && resp->status == 200;
    });
  }

  uint16_t port;
  LauncherInstall install;
  std::string address;
  std::string me = "x0123456789abcdef0123";
  std::unique_ptr<platform::Child> child;
};

TEST(NearbyEndToEnd, TwoLaunchersLinkByThemselvesAndTalk) {
  velmora::testing::TempDir air;
  Launcher a(air.path(), "02:00:00:00:E0:0A", "alpha");
  Launcher b(air.path(), "02:00:00:00:E0:0B", "beta");
  ASSERT_TRUE(a.waitServing() && b.waitServing());
  EventStream ea(a.base(), a.me), eb(b.base(), b.me);
  ASSERT_TRUE(ea.find("state") && eb.find("state"));
  for (Launcher* l : {&a, &b}) {
    auto r = l->post("/nearby/config", Json{{"name", pathToUtf8(l->install.installDir().filename())}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_FALSE(parseJson(r.body).value_or(Json())["warning"].is_string()) << r.body;
  }
  // No page action links them: auto-connect finds the other device and dials it.
  auto upA = ea.find("feed_link");
  auto upB = eb.find("feed_link");
  ASSERT_TRUE(upA && upB) << a.install.log();
  EXPECT_EQ(upA->second["key"], "bt:" + b.address);
  EXPECT_EQ(upA->second["up"], true);

  std::string greeting = R"({"t":"hi","from":"x00112233445566778899","r":7,"prof":{"name":"Alpha desk"}})";
  auto sent = a.post("/nearby/feed/send", Json{{"key", "bt:" + b.address}, {"data", greeting}});
  ASSERT_EQ(sent.status, 200) << sent.body;
  auto frame = eb.find("feed_frame");
  ASSERT_TRUE(frame) << b.install.log();
  EXPECT_EQ(frame->second["key"], "bt:" + a.address);
  EXPECT_EQ(frame->second["data"], greeting);
  EXPECT_TRUE(b.install.waitForLog("lx1 handshake complete", 5s)) << b.install.log();
  EXPECT_NE(readFile(b.install.dataDir() / "bt-pins.json").value_or("").find(a.address), std::string::npos);
  EXPECT_NE(readFile(a.install.dataDir() / "bt-pins.json").value_or("").find(b.address), std::string::npos);
  EXPECT_TRUE(b.install.waitForLog("remembered VESKAR device " + a.address, 5s)) << b.install.log();

  // A chat both ways, closed by one side: exactly one "chat_closed" on each.
  ASSERT_EQ(a.post("/nearby/chat/connect", Json{{"addr", b.address}}).status, 200);
  ASSERT_TRUE(ea.find("chat_connected") && eb.find("chat_connected"));
  ASSERT_EQ(a.post("/nearby/chat/send", Json{{"data", "ping from a"}}).status, 200);
  ASSERT_EQ(b.post("/nearby/chat/send", Json{{"data", "pong from b"}}).status, 200);
  auto atB = eb.find("chat_frame");
  auto atA = ea.find("chat_frame");
  ASSERT_TRUE(atA && atB);
  EXPECT_EQ(atB->second["data"], "ping from a");
  EXPECT_EQ(atA->second["data"], "pong from b");
  ASSERT_EQ(a.post("/nearby/chat/close", Json::object()).status, 200);
  auto closedA = ea.find("chat_closed");
  auto closedB = eb.find("chat_closed");
  ASSERT_TRUE(closedA && closedB);
  EXPECT_EQ(closedA->second["reason"], "local");
  EXPECT_EQ(closedB->second["reason"], "peer");
  // A later event on each side shows nothing else came in between.
  a.post("/nearby/log", Json{{"data", "marker"}});
  ASSERT_EQ(
      b.post("/nearby/feed/send", Json{{"key", "bt:" + a.address}, {"data", "{\"t\":\"after\"}"}}).status,
      200);
  ASSERT_TRUE(ea.find("feed_frame"));
  EXPECT_EQ(ea.count("chat_closed"), 1);
  EXPECT_EQ(eb.count("chat_closed"), 1);

  // B comes back with a new identity (a fresh data folder, the same radio address): A
  // refuses its hello and backs off instead of redialling it every step.
  b.stop();
  Launcher b2(air.path(), b.address, "beta");
  ASSERT_TRUE(b2.waitServing());
  ASSERT_EQ(b2.post("/nearby/config", Json{{"name", "beta again"}}).status, 200);
  EXPECT_TRUE(a.install.waitForLog(
      "lx1 hello rejected (bad signature, other identity or unsigned from a pinned peer)", 30s))
      << a.install.log();
  EXPECT_TRUE(a.install.waitForLog("never proved itself", 20s)) << a.install.log();
}

}  // namespace
}  // namespace velmora
