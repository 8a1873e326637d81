#include "launcher/nearby/routes.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <thread>

#include "base/file.h"
#include "base/json.h"
#include "launcher/nearby/nearby.h"
#include "platform/tcp.h"
#include "tests/support/eventually.h"
#include "tests/support/log_capture.h"
#include "tests/support/os_helpers.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace velmora::nearby {
namespace {

using http::testing::fetch;
using http::testing::TestServer;
using namespace std::chrono_literals;

constexpr const char* kMe = "xaaaaaaaaaaaaaaaaaaaa";
constexpr const char* kOther = "xbbbbbbbbbbbbbbbbbbbb";

// A raw client for the streaming routes: sends one request, then reads as the bytes come.
class RawClient {
 public:
  RawClient(uint16_t port, const std::string& target, const std::string& me = "") {
    conn_ = platform::dialTcp("127.0.0.1", port, 2s).value();
    std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                      "\r\nX-Tassiro: 1\r\n" + (me.empty() ? "" : "X-QV-Me: " + me + "\r\n") + "\r\n";
    EXPECT_TRUE(conn_->writeAll(req));
  }
  // Reads until text has arrived or 5 s passed.
  bool waitFor(std::string_view text) {
    auto deadline = std::chrono::steady_clock::now() + 5s;
    conn_->setDeadline(deadline);
    while (got_.find(text) == std::string::npos) {
      char buf[4096];
      auto n = conn_->read(buf, sizeof buf);
      if (!n || *n == 0) return false;
      got_.append(buf, *n);
    }
    return true;
  }
  void close() { conn_->close(); }
  const std::string& got() const { return got_; }

 private:
  std::unique_ptr<platform::TcpConn> conn_;
  std::string got_;
};

class Routes : public ::testing::Test {
 protected:
  Routes() {
    NearbyOptions o;
    o.btStore = dir_.path() / kKnownFile;
    nearby_ = std::make_unique<Nearby>(std::move(o));
    routes_ = std::make_unique<NearbyRoutes>(*nearby_, router_, systemClock(), RouteTimes{200ms, 200ms});
    server_ = std::make_unique<TestServer>(std::ref(router_));
  }
  ~Routes() override {
    server_.reset();
    routes_.reset();
  }
  HttpResponse post(const std::string& route, const std::string& body, const std::string& me = "") {
    std::vector<std::pair<std::string, std::string>> h = {{"X-Tassiro", "1"}};
    if (!me.empty()) h.emplace_back("X-QV-Me", me);
    return fetch(server_->url(route), "POST", h, body);
  }
  Json json(const HttpResponse& r) { return parseJson(r.body).value_or(Json()); }
  uint16_t port() { return server_->server().port(); }

  testing::TempDir dir_;
  http::Router router_;
  std::unique_ptr<Nearby> nearby_;
  std::unique_ptr<NearbyRoutes> routes_;
  std::unique_ptr<TestServer> server_;
};

TEST_F(Routes, ActionWrapperRefusals) {
  struct Case {
    const char* name;
    std::string method, route, body, me;
    bool marker;
    long status;
    std::string reply;
  };
  Case cases[] = {
      {"no marker", "POST", "/nearby/config", "{}", "", false, 403, "forbidden\n"},
      {"GET on an action", "GET", "/nearby/config", "", "", true, 405, "POST only\n"},
      {"malformed JSON", "POST", "/nearby/log", "{", "", true, 400, "bad json\n"},
      {"empty body", "POST", "/nearby/log", "", "", true, 400, "bad json\n"},
      {"wrong member type", "POST", "/nearby/log", R"({"data":5})", "", true, 400, "bad json\n"},
      {"not an object", "POST", "/nearby/log", "[]", "", true, 400, "bad json\n"},
      {"identity of the wrong form", "POST", "/nearby/log", "{}", "x12", true, 409,
       "not_owner: VESKAR runs with another identity on this PC\n"},
      {"LAN route", "POST", "/nearby/addip", "{}", "", true, 409,
       "{\"ok\":false,\"error\":\"LAN transport disabled: VESKAR is Bluetooth-only\"}\n"},
      {"chat without address", "POST", "/nearby/chat/connect", "{}", "", true, 409,
       "{\"ok\":false,\"error\":\"LAN transport disabled: VESKAR is Bluetooth-only\"}\n"},
      {"scan without adapter", "POST", "/nearby/bt/scan", "{}", "", true, 409,
       "{\"ok\":false,\"error\":\"no Bluetooth adapter\"}\n"},
      {"hint without adapter", "POST", "/nearby/bt/hint", "{\"hints\":[]}", "", true, 409,
       "{\"ok\":false,\"error\":\"no Bluetooth adapter\"}\n"},
      {"accept with nothing pending", "POST", "/nearby/chat/accept", "{}", "", true, 409,
       "{\"ok\":false,\"error\":\"no pending request\"}\n"},
      {"send without a chat", "POST", "/nearby/chat/send", "{\"data\":\"x\"}", "", true, 409,
       "{\"ok\":false,\"error\":\"no chat\"}\n"},
      {"refuse with nothing pending", "POST", "/nearby/chat/refuse", "{}", "", true, 200, "{\"ok\":true}\n"},
      {"cancel with nothing pending", "POST", "/nearby/chat/cancel", "null", "", true, 200,
       "{\"ok\":true}\n"},
      {"plain scan", "POST", "/nearby/scan", "{}", "", true, 200, "{\"ok\":true}\n"},
      {"feed to a LAN key", "POST", "/nearby/feed/send", R"({"key":"lan:10.0.0.2","data":"{}"})", "", true,
       409, "{\"ok\":false,\"error\":\"LAN transport disabled: VESKAR is Bluetooth-only\"}\n"},
      {"feed to a bad key", "POST", "/nearby/feed/send", R"({"key":"zz","data":"{}"})", "", true, 409,
       "{\"ok\":false,\"error\":\"bad key\"}\n"},
      {"feed without transport", "POST", "/nearby/feed/send", R"({"key":"bt:aa:bb:cc:dd:ee:ff","data":"{}"})",
       "", true, 409, "{\"ok\":false,\"error\":\"bluetooth unavailable\"}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, std::string>> h;
    if (c.marker) h.emplace_back("X-Tassiro", "1");
    if (!c.me.empty()) h.emplace_back("X-QV-Me", c.me);
    auto r = fetch(server_->url(c.route), c.method, h, c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.reply);
  }
}

// Raw requests: a library client may start sending a large body while the answer is on
// its way, and then report the close instead of the answer.
TEST_F(Routes, BodyOverTheLimitIsBadJson) {
  std::string head = "POST /nearby/log HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) +
                     "\r\nX-Tassiro: 1\r\nContent-Type: application/json\r\n";
  {
    SCOPED_TRACE("announced length over the limit: refused before the body");
    http::testing::RawClient c(port());
    c.send(head + "Content-Length: " + std::to_string(kMaxActionBody + 1) + "\r\n\r\n");
    std::string got = c.readUntil("bad json\n");
    EXPECT_TRUE(got.starts_with("HTTP/1.1 400")) << got.substr(0, 200);
    EXPECT_NE(got.find("bad json\n"), std::string::npos);
  }
  {
    SCOPED_TRACE("chunked body that grows past the limit");
    http::testing::RawClient c(port());
    std::string body = "{\"data\":\"" + std::string(kMaxActionBody, 'a') + "\"}";
    std::string chunked = head + "Transfer-Encoding: chunked\r\n\r\n";
    for (size_t at = 0; at < body.size(); at += 1 << 20) {
      std::string_view piece = std::string_view(body).substr(at, 1 << 20);
      chunked += fmt::format("{:x}\r\n", piece.size()) + std::string(piece) + "\r\n";
    }
    c.send(chunked + "0\r\n\r\n");
    std::string got = c.readUntil("bad json\n");
    EXPECT_TRUE(got.starts_with("HTTP/1.1 400")) << got.substr(0, 200);
    EXPECT_NE(got.find("bad json\n"), std::string::npos);
  }
}

TEST_F(Routes, ConfigStoresTrimmedNameAndVisibility) {
  auto r = post("/nearby/config", R"({"name":"   ","deviceId":"dev-1"})");
  ASSERT_EQ(r.status, 200);
  Json s = json(r);
  EXPECT_EQ(s["name"], "Velmora");
  EXPECT_EQ(s["deviceId"], "dev-1");
  EXPECT_EQ(s["visible"], true);  // absent means visible
  EXPECT_EQ(s["bt"], false);
  EXPECT_FALSE(s.contains("btInfo"));
  EXPECT_FALSE(s.contains("warning"));
  r = post("/nearby/config", R"({"name":")" + std::string(60, 'n') + R"(","visible":false})");
  s = json(r);
  EXPECT_EQ(s["name"], std::string(40, 'n'));
  EXPECT_EQ(s["visible"], false);
  auto state = fetch(server_->url("/nearby/state"), "GET", {{"X-Tassiro", "1"}});
  EXPECT_EQ(state.status, 200);
  EXPECT_EQ(state.header("content-type"), "application/json");
  EXPECT_EQ(json(state)["name"], std::string(40, 'n'));
}

TEST_F(Routes, OwnerBindsOnFirstUseAndRefusesOthers) {
  EXPECT_EQ(post("/nearby/log", "{}").status, 200);  // no identity: allowed, nothing bound
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / kOwnerFile));
  EXPECT_EQ(post("/nearby/log", "{}", kMe).status, 200);
  EXPECT_EQ(post("/nearby/log", "{}", kMe).status, 200);
  auto other = post("/nearby/log", "{}", kOther);
  EXPECT_EQ(other.status, 409);
  EXPECT_EQ(fetch(server_->url("/nearby/poll?sid=a"), "GET", {{"X-Tassiro", "1"}, {"X-QV-Me", kOther}}).body,
            "not_owner\n");
  auto file = dir_.path() / kOwnerFile;
  EXPECT_EQ(readFile(file).value_or(""), std::string("{\"id\":\"") + kMe + "\"}");
  EXPECT_EQ(testing::modeOf(file),
            testing::expectedMode(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write));
}

TEST(QvOwnerFile, ShorterStoredIdentityIsExtendedOnce) {
  testing::TempDir dir;
  auto file = testing::writeText(dir.path(), std::string(kOwnerFile), R"({"id":"xaaaa"})");
  {
    QvOwner owner(file);
    EXPECT_TRUE(owner.allow(kMe));  // "xaaaa" + 16 more digits
    EXPECT_EQ(owner.bound(), kMe);
    EXPECT_FALSE(owner.allow("xaaaabbbbbbbbbbbbbbbb"));
  }
  EXPECT_EQ(readFile(file).value_or(""), std::string("{\"id\":\"") + kMe + "\"}");
  EXPECT_EQ(parseOwnerFile(R"({"id":"xAAAA"})"), "");
  EXPECT_EQ(parseOwnerFile(R"({"id":"xabc"})"), "");
  EXPECT_EQ(parseOwnerFile("not json"), "");
}

TEST_F(Routes, LogLineIsCleanedAndCut) {
  velmora::testing::LogCapture log;
  post("/nearby/log", R"({"data":"a\nb\u0001c)" + std::string(500, 'z') + "\"}");
  std::vector<std::string> lines = log.lines();
  ASSERT_FALSE(lines.empty());
  std::string want = "nearby: qv: a b c" + std::string(395, 'z');
  EXPECT_NE(lines.back().find(want), std::string::npos) << lines.back();
  EXPECT_EQ(lines.back().find(std::string(396, 'z')), std::string::npos);
}

TEST_F(Routes, StreamStartsWithStateAndNewestSubscriberWins) {
  RawClient first(port(), "/nearby/events");
  ASSERT_TRUE(first.waitFor("{\"type\":\"state\""));
  EXPECT_NE(first.got().find("application/x-ndjson"), std::string::npos);
  EXPECT_NE(first.got().find("X-Content-Type-Options: nosniff"), std::string::npos);
  ASSERT_TRUE(first.waitFor("{\"type\":\"ping\"}"));  // pings every 200 ms here
  nearby_->emit(OrderedJson{{"type", "feed_link"}, {"key", "bt:AA:BB:CC:DD:EE:FF"}, {"up", true}});
  ASSERT_TRUE(first.waitFor("\"type\":\"feed_link\""));
  RawClient second(port(), "/nearby/events");
  ASSERT_TRUE(second.waitFor("{\"type\":\"state\""));
  EXPECT_TRUE(first.waitFor("{\"type\":\"taken\"}"));
}

TEST_F(Routes, StreamEndsWhenTheClientGoes) {
  {
    RawClient c(port(), "/nearby/events");
    ASSERT_TRUE(c.waitFor("{\"type\":\"state\""));
    EXPECT_TRUE(nearby_->events().hasSubscriber());
    c.close();
  }
  EXPECT_TRUE(velmora::testing::eventually([&] { return !nearby_->events().hasSubscriber(); }));
}

TEST_F(Routes, LongPollSessions) {
  auto poll = [&](const std::string& sid) {
    return fetch(server_->url("/nearby/poll?sid=" + sid), "GET", {{"X-Tassiro", "1"}});
  };
  EXPECT_EQ(poll("").status, 400);
  EXPECT_EQ(poll("").body, "sid required\n");
  auto first = poll("s1");
  EXPECT_EQ(first.header("content-type"), "application/x-ndjson");
  EXPECT_TRUE(first.body.starts_with("{\"type\":\"state\""));
  auto empty = poll("s1");  // nothing queued: empty after the wait
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, "");
  nearby_->emit(OrderedJson{{"type", "chat_closed"}, {"reason", "peer"}});
  nearby_->emit(OrderedJson{{"type", "chat_closed"}, {"reason", "local"}});
  EXPECT_EQ(
      poll("s1").body,
      "{\"type\":\"chat_closed\",\"reason\":\"peer\"}\n{\"type\":\"chat_closed\",\"reason\":\"local\"}\n");
  EXPECT_TRUE(poll("s2").body.starts_with("{\"type\":\"state\""));
  EXPECT_EQ(poll("s1").body, "{\"type\":\"taken\"}\n");
  EXPECT_EQ(poll("s1").body, "{\"type\":\"taken\"}\n");
  EXPECT_EQ(routes_->sessionCount(), 2u);
}

// The stream's body with the chunked framing taken off, as far as it arrived: its lines.
class StreamReader {
 public:
  StreamReader(uint16_t port) : conn_(platform::dialTcp("127.0.0.1", port, 2s).value()) {
    std::string req =
        "GET /nearby/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Tassiro: 1\r\n\r\n";
    EXPECT_TRUE(conn_->writeAll(req));
    conn_->setDeadline(std::chrono::steady_clock::now() + 60s);
  }
  // Reads at most max bytes more; false at the end of the stream or on an error.
  bool readSome(size_t max) {
    std::string buf(max, '\0');
    auto n = conn_->read(buf.data(), buf.size());
    if (!n || *n == 0) return false;
    raw_.append(buf.data(), *n);
    unframe();
    return true;
  }
  // The next whole line, without its line feed.
  std::optional<std::string> line() {
    size_t nl = body_.find('\n', at_);
    if (nl == std::string::npos) return std::nullopt;
    std::string l = body_.substr(at_, nl - at_);
    at_ = nl + 1;
    if (at_ > (64u << 20)) {
      body_.erase(0, at_);
      at_ = 0;
    }
    return l;
  }
  bool ended() const { return ended_; }
  void close() { conn_->close(); }

 private:
  void unframe() {
    if (!headerDone_) {
      size_t end = raw_.find("\r\n\r\n");
      if (end == std::string::npos) return;
      ASSERT_NE(raw_.substr(0, end).find("Transfer-Encoding: chunked"), std::string::npos);
      raw_.erase(0, end + 4);
      headerDone_ = true;
    }
    for (;;) {
      size_t eol = raw_.find("\r\n");
      if (eol == std::string::npos) return;
      size_t size = std::stoul(raw_.substr(0, eol), nullptr, 16);
      if (raw_.size() < eol + 2 + size + 2) return;
      ASSERT_EQ(raw_.substr(eol + 2 + size, 2), "\r\n");
      body_.append(raw_, eol + 2, size);
      raw_.erase(0, eol + 2 + size + 2);
      if (size == 0) ended_ = true;
    }
  }

  std::unique_ptr<platform::TcpConn> conn_;
  std::string raw_, body_;
  size_t at_ = 0;
  bool headerDone_ = false, ended_ = false;
};

// Frame i of the streams below: sizes from a few bytes to past a block, text that tells
// which frame it is at both ends and all through, so a page of a block written again after
// the socket took it shows as a wrong line.
constexpr size_t kMixedSizes[] = {3, 200, 16384, 1500, 300000, 70, 1 << 20, 9000};
// Each under what a producer sends itself.
constexpr size_t kSmallSizes[] = {30000, 200, 30000, 16384, 3, 30000};
std::string frameText(int i, std::span<const size_t> sizes = kMixedSizes) {
  size_t size = sizes[i % sizes.size()];
  std::string tag = fmt::format("<{}>", i);
  std::string text = tag;
  text.resize(size);
  for (size_t at = tag.size(); at < size; at++) text[at] = static_cast<char>('a' + (i + at) % 26);
  return text + tag;
}

class StreamUnderLoad : public ::testing::Test {
 protected:
  StreamUnderLoad() {
    NearbyOptions o;
    o.frameWait = 60s;  // nothing is dropped: the producer waits for the slow page
    nearby_ = std::make_unique<Nearby>(std::move(o));
    routes_ = std::make_unique<NearbyRoutes>(*nearby_, router_, systemClock());
    server_ = std::make_unique<TestServer>(std::ref(router_));
  }
  ~StreamUnderLoad() override {
    server_.reset();
    routes_.reset();
  }
  uint16_t port() { return server_->server().port(); }
  // Emits frames [0, count) as a feed link does, one after the other.
  std::jthread produce(int count) {
    return std::jthread([this, count] {
      for (int i = 0; i < count; i++) nearby_->emitFrame("feed_frame", "bt:0A:00:00:00:00:01", frameText(i));
    });
  }
  // Checks the lines read so far against frames next on; false once the stream has ended.
  void check(StreamReader& r, int& next, std::span<const size_t> sizes = kMixedSizes) {
    while (auto l = r.line()) {
      auto j = parseJson(*l);
      ASSERT_TRUE(j && (*j)["type"] == "feed_frame") << l->substr(0, 80);
      ASSERT_EQ((*j)["data"].get<std::string>(), frameText(next, sizes)) << "frame " << next;
      next++;
    }
  }

  http::Router router_;
  std::unique_ptr<Nearby> nearby_;
  std::unique_ptr<NearbyRoutes> routes_;
  std::unique_ptr<TestServer> server_;
};

// A page that reads slowly while the producer keeps appending to the blocks the socket is
// still sending from: every line arrives once, whole, unchanged and in order.
TEST_F(StreamUnderLoad, SlowReaderGetsEveryLineUnchanged) {
  StreamReader r(port());
  while (!r.line()) ASSERT_TRUE(r.readSome(4096));  // the state line: subscribed
  constexpr int kFrames = 400;
  auto producer = produce(kFrames);
  int next = 0;
  for (int reads = 0; next < kFrames; reads++) {
    ASSERT_TRUE(r.readSome(reads % 4 == 0 ? 512 : 64 << 10));
    if (reads % 16 == 0) std::this_thread::sleep_for(1ms);
    check(r, next);
  }
  EXPECT_EQ(next, kFrames);
}

// Small lines now and then, as a feed link hands them on, to a page that stops reading for
// a while: they leave from the producer's thread while the stream's sleeps, until the
// socket is full and what it did not take is sent by the stream's thread. Every line
// arrives once, whole and in order.
TEST_F(StreamUnderLoad, SparseLinesToAPageThatPausesArriveWholeAndInOrder) {
  StreamReader r(port());
  while (!r.line()) ASSERT_TRUE(r.readSome(4096));
  constexpr int kFrames = 700;  // 15 MB, more than the socket holds
  std::jthread producer([this] {
    for (int i = 0; i < kFrames; i++) {
      nearby_->emitFrame("feed_frame", "bt:0A:00:00:00:00:01", frameText(i, kSmallSizes));
      std::this_thread::sleep_for(200us);  // past the stream thread's spin: it sleeps
    }
  });
  std::this_thread::sleep_for(400ms);
  int next = 0;
  while (next < kFrames) {
    ASSERT_TRUE(r.readSome(64 << 10));
    check(r, next, kSmallSizes);
  }
  EXPECT_EQ(next, kFrames);
}

// A page that took over while the old stream was stuck in a write: the old one ends with
// whole lines, then "taken", then the end of the body.
TEST_F(StreamUnderLoad, TakeoverMidStreamEndsWithWholeLinesThenTaken) {
  StreamReader old(port());
  while (!old.line()) ASSERT_TRUE(old.readSome(4096));
  auto producer = produce(60);  // more than the socket holds, so the old stream blocks
  std::this_thread::sleep_for(100ms);
  RawClient fresh(port(), "/nearby/events");
  ASSERT_TRUE(fresh.waitFor("{\"type\":\"state\""));
  int next = 0;
  std::string last;
  while (old.readSome(64 << 10)) {
    while (auto l = old.line()) {
      if (*l == "{\"type\":\"taken\"}") {
        last = *l;
        continue;
      }
      ASSERT_TRUE(last.empty()) << "a line after taken";
      auto j = parseJson(*l);
      ASSERT_TRUE(j) << l->substr(0, 80);
      ASSERT_EQ((*j)["data"].get<std::string>(), frameText(next));
      next++;
    }
    if (old.ended()) break;
  }
  EXPECT_EQ(last, "{\"type\":\"taken\"}");
  EXPECT_TRUE(old.ended());
  EXPECT_GT(next, 0);
  producer.join();
}

// A stream stuck in a write to a page that stopped reading ends when the server stops.
TEST_F(StreamUnderLoad, StopEndsAStreamStuckInAWrite) {
  StreamReader r(port());
  while (!r.line()) ASSERT_TRUE(r.readSome(4096));
  {
    auto producer = produce(40);
    std::this_thread::sleep_for(200ms);
    auto start = std::chrono::steady_clock::now();
    server_.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    routes_.reset();
  }
  EXPECT_FALSE(nearby_->events().hasSubscriber());
}

TEST(PollExpiry, SessionsUnpolledForAMinuteGo) {
  testing::TempDir dir;
  FakeClock clock;
  NearbyOptions o;
  o.clock = &clock;
  Nearby n(std::move(o));
  http::Router router;
  NearbyRoutes routes(n, router, clock);
  TestServer server(std::ref(router));
  fetch(server.url("/nearby/poll?sid=a"), "GET", {{"X-Tassiro", "1"}});
  EXPECT_EQ(routes.sessionCount(), 1u);
  clock.advance(59s);
  routes.expireSessions();
  EXPECT_EQ(routes.sessionCount(), 1u);
  clock.advance(2s);
  routes.expireSessions();
  EXPECT_EQ(routes.sessionCount(), 0u);
  EXPECT_FALSE(n.events().hasSubscriber());
}

}  // namespace
}  // namespace velmora::nearby
