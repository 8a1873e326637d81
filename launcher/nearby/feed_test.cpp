#include <fmt/format.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/file.h"
#include "base/json.h"
#include "launcher/lx/lx_keys.h"
#include "tests/support/mesh_fixture.h"

namespace velmora::nearby {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::Node;
using testing::RawPeer;

constexpr const char* kA = "02:00:00:00:00:0A";
constexpr const char* kB = "02:00:00:00:00:0B";
constexpr const char* kRaw = "02:00:00:00:00:0C";

class Feed : public ::testing::Test {
 protected:
  velmora::testing::TempDir air_;
};

TEST_F(Feed, SealedMessageArrivesAndPeersArePinned) {
  Node a(air_.path(), kA), b(air_.path(), kB);
  ASSERT_TRUE(a.n->FeedSend(b.key(), R"({"t":"hi","from":"x0123456789abcdef0123","r":1})"));
  auto frame = b.event("feed_frame");
  ASSERT_TRUE(frame);
  EXPECT_EQ((*frame)["key"], a.key());
  EXPECT_EQ((*frame)["data"], R"({"t":"hi","from":"x0123456789abcdef0123","r":1})");
  EXPECT_TRUE(
      a.logged("lx1 handshake complete (AES-256-GCM, padding true, peer identity pinned (first use))"));
  EXPECT_TRUE(b.logged("lx1 handshake complete"));
  EXPECT_TRUE(b.logged("rx " + a.key() + ": hi from x0123456789abcdef0123 r=1"));
  EXPECT_NE(readFile(a.dataDir / lx::kPinsFile).value_or("").find(kB), std::string::npos);
  EXPECT_NE(readFile(b.dataDir / lx::kPinsFile).value_or("").find(kA), std::string::npos);
  auto up = b.event("feed_link", 0ms);  // already queued before the frame
  (void)up;
  // The greeting's feed id is remembered on the receiving side.
  EXPECT_TRUE(eventually([&] { return b.n->autoConnect()->known()[kA].feedId == "x0123456789abcdef0123"; }));
}

TEST_F(Feed, LowerCaseKeysReachTheSameLink) {
  Node a(air_.path(), kA), b(air_.path(), kB);
  ASSERT_TRUE(a.n->FeedSend("bt:02:00:00:00:00:0b", "{\"t\":\"x\"}"));
  ASSERT_TRUE(a.n->FeedSend(" bt:02000000000B", "{\"t\":\"y\"}").has_value() == false);
  ASSERT_TRUE(a.n->FeedSend("bt:02000000000b ", "{\"t\":\"y\"}"));
  ASSERT_TRUE(a.n->FeedSend("bt:02:00:00:00:00:0B", "{\"t\":\"z\"}"));
  for (int i = 0; i < 3; i++) EXPECT_TRUE(b.event("feed_frame"));
  auto link = a.n->linkOf(b.key());
  ASSERT_TRUE(link);
  EXPECT_EQ(link->out, true);
  EXPECT_FALSE(a.logged("duplicate", 50ms));
}

// Both sides write large messages at once, before and after the handshake: each reader
// keeps reading while its side writes, so every message arrives.
TEST_F(Feed, BothWaysUnderLoadNeverDeadlock) {
  for (size_t size : {size_t{32} << 10, size_t{64} << 10}) {
    SCOPED_TRACE(size);
    velmora::testing::TempDir air;
    Node a(air.path(), kA), b(air.path(), kB);
    auto link = a.n->feedLink(b.key());
    ASSERT_TRUE(link);
    ASSERT_TRUE(eventually([&] { return b.n->linkOf(a.key()) != nullptr; }));
    std::string msg = "{\"t\":\"items\",\"pad\":\"" + std::string(size, 'p') + "\"}";
    std::jthread ta([&] {
      for (int i = 0; i < 4; i++) EXPECT_TRUE(a.n->FeedSend(b.key(), msg));
    });
    std::jthread tb([&] {
      for (int i = 0; i < 4; i++) EXPECT_TRUE(b.n->FeedSend(a.key(), msg));
    });
    ta.join();
    tb.join();
    for (int i = 0; i < 4; i++) {
      ASSERT_TRUE(b.event("feed_frame", 10s)) << i;
      ASSERT_TRUE(a.event("feed_frame", 10s)) << i;
    }
  }
}

// Sends that start as the link is dialled are queued before the handshake, the next ones
// race the task that flushes the queue, and once it is empty they go out inline: every
// message arrives once, in the order it was sent.
TEST_F(Feed, SendsAcrossTheHandshakeArriveInOrder) {
  Node a(air_.path(), kA), b(air_.path(), kB);
  int sent = 0;
  auto send = [&] { EXPECT_TRUE(a.n->FeedSend(b.key(), fmt::format(R"({{"t":"n","i":{}}})", sent++))); };
  send();
  auto link = a.n->linkOf(b.key());
  ASSERT_TRUE(link);
  while (link->currentPhase() != FeedLink::Phase::kReady) {
    send();
    std::this_thread::sleep_for(20us);
  }
  for (int i = 0; i < 100; i++) send();
  for (int want = 0; want < sent; want++) {
    auto frame = b.event("feed_frame", 20s);
    ASSERT_TRUE(frame) << want;
    auto msg = parseJson((*frame)["data"].get<std::string>());
    ASSERT_TRUE(msg);
    ASSERT_EQ((*msg)["i"].get<int>(), want);
  }
  EXPECT_FALSE(b.event("feed_frame", 50ms));
}

TEST_F(Feed, TooLargeIsRefusedAndTheLinkStays) {
  Node a(air_.path(), kA), b(air_.path(), kB);
  std::string big(lx::kMaxSealedMessage + 1, 'a');
  auto st = a.n->FeedSend(b.key(), big);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "message too large");
  EXPECT_EQ(a.n->linkOf(b.key()), nullptr);  // refused before any dial
  ASSERT_TRUE(a.n->FeedSend(b.key(), "{\"t\":\"x\"}"));
  ASSERT_TRUE(b.event("feed_frame"));
  auto link = a.n->linkOf(b.key());
  st = a.n->FeedSend(b.key(), big);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "message too large");
  EXPECT_EQ(a.n->linkOf(b.key()), link);
  // The largest sealable message, padded: 513 frames, which our side paces under the
  // peer's limit of 400 frames in 2 s instead of tripping it.
  std::string largest(lx::kMaxSealedMessage, 'a');
  ASSERT_TRUE(a.n->FeedSend(b.key(), largest));
  auto frame = b.event("feed_frame", 20s);
  ASSERT_TRUE(frame);
  EXPECT_EQ((*frame)["data"].get<std::string>().size(), largest.size());
}

// A peer without lx1: plain text both ways; and the receive limit.
TEST_F(Feed, LegacyPeerAndTheReceiveLimit) {
  for (int frames : {400, 401}) {
    SCOPED_TRACE(frames);
    velmora::testing::TempDir air;
    Node a(air.path(), kA);
    RawPeer raw(air.path(), kRaw);
    auto s = raw.dialFeed(kA);
    BtReassembler re(systemClock());
    auto hello = RawPeer::receive(*s, re);
    ASSERT_TRUE(hello);
    EXPECT_TRUE(lx::isLxHello(*hello));
    for (int i = 0; i < frames; i++) ASSERT_TRUE(RawPeer::send(*s, "{\"t\":\"n\"}"));
    ASSERT_TRUE(a.event("feed_frame"));
    EXPECT_TRUE(a.logged("peer has no lx1, using plaintext (legacy)"));
    if (frames == 400) {
      ASSERT_TRUE(eventually([&] {
        return a.n->linkOf("bt:" + std::string(kRaw)) && a.n->linkOf("bt:" + std::string(kRaw))->rxM == 400;
      }));
      ASSERT_TRUE(a.n->FeedSend("bt:" + std::string(kRaw), "{\"t\":\"back\"}"));
      EXPECT_EQ(RawPeer::receive(*s, re).value_or(""), "{\"t\":\"back\"}");  // plain to a legacy peer
    } else {
      EXPECT_TRUE(a.logged("rate limit: more than 400 messages in 2 s"));
      auto down = a.event("feed_link");  // the up event went by with the frames
      ASSERT_TRUE(down);
      EXPECT_EQ((*down)["up"], false);
    }
  }
}

// A hand-made lx1 peer: sealed messages arrive, replays and plain text after the handshake
// are dropped with the link left up, "bk1" never reaches the page.
TEST_F(Feed, SealedReceiveStep) {
  Node a(air_.path(), kA);
  RawPeer raw(air_.path(), kRaw);
  auto s = raw.dialFeed(kA);
  BtReassembler re(systemClock());
  auto theirs = RawPeer::receive(*s, re).value();
  auto lx = lx::newLx().value();
  ASSERT_TRUE(RawPeer::send(*s, lx.hello()));
  ASSERT_TRUE(lx.accept(theirs));
  auto one = lx.seal("{\"t\":\"one\"}").value();
  ASSERT_TRUE(RawPeer::send(*s, one, 2));
  ASSERT_TRUE(RawPeer::send(*s, one, 3));  // replayed
  ASSERT_TRUE(RawPeer::send(*s, "{\"t\":\"plain\"}", 4));
  ASSERT_TRUE(RawPeer::send(*s, lx.seal("{\"t\":\"bk1\",\"x\":1}").value(), 5));
  (void)lx.seal("skipped");
  ASSERT_TRUE(RawPeer::send(*s, lx.seal("{\"t\":\"two\"}").value(), 6));
  auto f1 = a.event("feed_frame");
  auto f2 = a.event("feed_frame");
  ASSERT_TRUE(f1 && f2);
  EXPECT_EQ((*f1)["data"], "{\"t\":\"one\"}");
  EXPECT_EQ((*f2)["data"], "{\"t\":\"two\"}");
  EXPECT_TRUE(a.logged("dropped message: lx1: replayed counter"));
  EXPECT_TRUE(a.logged("dropped message: lx1: plaintext after handshake"));
  EXPECT_TRUE(a.logged("unsigned peer"));
  // Our side of the link seals what it sends.
  ASSERT_TRUE(a.n->FeedSend("bt:" + std::string(kRaw), "{\"t\":\"back\"}"));
  auto sealed = RawPeer::receive(*s, re).value();
  ASSERT_TRUE(sealed.starts_with("~"));
  EXPECT_EQ(lx.open(sealed).value_or(""), "{\"t\":\"back\"}");
}

// The first bytes of a new link are the hello, even when the page sends at once.
TEST_F(Feed, NothingGoesOutPlainBeforeTheHandshake) {
  Node a(air_.path(), kA);
  RawPeer raw(air_.path(), kRaw);
  std::shared_ptr<platform::Stream> in;
  ASSERT_TRUE(raw.bt.listen(std::string(bt::kFeedUuid), "Serial Port", false,
                            [&](std::shared_ptr<platform::Stream> s, std::string) {
                              in = s;
                              BtReassembler re(systemClock());
                              auto first = RawPeer::receive(*s, re);
                              EXPECT_TRUE(first && lx::isLxHello(*first));
                              auto lx = lx::newLx().value();
                              EXPECT_TRUE(RawPeer::send(*s, lx.hello()));
                              EXPECT_TRUE(lx.accept(*first));
                              auto next = RawPeer::receive(*s, re);
                              ASSERT_TRUE(next);
                              EXPECT_EQ(lx.open(*next).value_or("?"), "{\"t\":\"early\"}");
                              s->close();
                            }));
  ASSERT_TRUE(a.n->FeedSend("bt:" + std::string(kRaw), "{\"t\":\"early\"}"));
  EXPECT_TRUE(a.logged("closed"));
}

TEST_F(Feed, SilentPeerIsClosedAndItsQueueIsBounded) {
  FakeClock clock;
  Node a(air_.path(), kA, &clock);
  // Set by the peer's accept thread: it goes after the peer, which joins that thread.
  std::shared_ptr<platform::Stream> held;
  RawPeer raw(air_.path(), kRaw);
  ASSERT_TRUE(raw.bt.listen(std::string(bt::kFeedUuid), "Serial Port", false,
                            [&](std::shared_ptr<platform::Stream> s, std::string) { held = s; }));
  std::string msg(5 << 20, 'q');
  int queued = 0;
  Status st;
  while ((st = a.n->FeedSend("bt:" + std::string(kRaw), msg))) queued++;
  EXPECT_EQ(queued, 6);
  EXPECT_EQ(st.error().message(), "send queue full");
  ASSERT_TRUE(eventually([&] { return clock.sleepers() > 0; }));
  clock.advance(31s);
  EXPECT_TRUE(a.logged("no message from the peer within 30s"));
  ASSERT_TRUE(eventually([&] { return a.n->linkOf("bt:" + std::string(kRaw)) == nullptr; }));
  // The dial reached the device but the link never proved itself: back off.
  auto t = a.n->autoConnect()->tryOf(kRaw);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->fails, 1);
}

TEST_F(Feed, SenderStaysUnderThePeersReceiveLimit) {
  FakeClock clock;  // both ends: nothing moves until the test says so
  Node a(air_.path(), kA, &clock), b(air_.path(), kB, &clock);
  auto msg = [](int i) { return R"({"t":"n","i":)" + std::to_string(i) + "}"; };
  ASSERT_TRUE(a.n->FeedSend(b.key(), msg(0)));
  ASSERT_TRUE(b.event("feed_frame"));
  // The hello and 399 messages: 400 frames, the most the peer takes in 2 s.
  for (int i = 1; i < 399; i++) ASSERT_TRUE(a.n->FeedSend(b.key(), msg(i)));
  for (int i = 1; i < 399; i++) ASSERT_TRUE(b.event("feed_frame")) << i;
  int parked = clock.sleepers();
  std::jthread burst([&] { EXPECT_TRUE(a.n->FeedSend(b.key(), msg(399))); });
  ASSERT_TRUE(eventually([&] { return clock.sleepers() > parked; })) << "the 401st frame waits";
  EXPECT_FALSE(b.event("feed_frame", 100ms));
  clock.advance(kPaceWindow);
  auto last = b.event("feed_frame");
  ASSERT_TRUE(last);
  EXPECT_EQ((*last)["data"], msg(399));
  EXPECT_NE(b.n->linkOf(a.key()), nullptr) << "the peer's limit was never tripped";
}

TEST_F(Feed, ChangedIdentityIsRejectedAndBacksOff) {
  Node a(air_.path(), kA);
  {
    Node b(air_.path(), kB);
    ASSERT_TRUE(a.n->FeedSend(b.key(), "{\"t\":\"x\"}"));
    ASSERT_TRUE(b.event("feed_frame"));
  }
  ASSERT_TRUE(eventually([&] { return a.n->linkOf("bt:" + std::string(kB)) == nullptr; }));
  EXPECT_FALSE(a.n->autoConnect()->tryOf(kB));  // a proven link clears the back-off
  Node b2(air_.path(), kB);                     // same address, new identity
  (void)a.n->FeedSend(b2.key(), "{\"t\":\"x\"}");
  EXPECT_TRUE(a.logged("lx1 hello rejected (bad signature, other identity or unsigned from a pinned peer)"));
  EXPECT_TRUE(a.logged("remove " + std::string(kB) + " from bt-pins.json"))
      << "the log says how to forget it";
  ASSERT_TRUE(eventually([&] {
    auto t = a.n->autoConnect()->tryOf(kB);
    return t && t->fails >= 1;
  }));
  EXPECT_FALSE(b2.event("feed_frame", 200ms));
}

// The peer dials in while this PC's link to it is up: a young link keeps its place and the
// newcomer goes without an event; a link quiet for too long gives way without a "down".
TEST_F(Feed, LinksBothWaysLeaveExactlyTheSurvivorAndNoStrayEvents) {
  FakeClock clock;
  Node a(air_.path(), kA, &clock);
  RawPeer raw(air_.path(), kRaw);
  std::promise<std::shared_ptr<platform::Stream>> accepted;
  ASSERT_TRUE(
      raw.bt.listen(std::string(bt::kFeedUuid), "Serial Port", false,
                    [&](std::shared_ptr<platform::Stream> s, std::string) { accepted.set_value(s); }));
  const std::string key = "bt:" + std::string(kRaw);
  auto link = a.n->feedLink(key);
  ASSERT_TRUE(link);
  auto out = accepted.get_future().get();
  ASSERT_TRUE(a.event("feed_link"));
  ASSERT_TRUE(RawPeer::send(*out, R"({"t":"x"})"));  // plain: a legacy peer
  ASSERT_TRUE(a.event("feed_frame"));

  clock.advance(5s);
  auto young = raw.dialFeed(kA);
  EXPECT_TRUE(a.logged("feed link " + key +
                       ": duplicate incoming link dropped, keeping the outgoing link from 5s ago"));
  EXPECT_FALSE(a.event("feed_link", 200ms)) << "a dropped duplicate sends nothing";
  EXPECT_EQ(a.n->linkOf(key), *link);

  clock.advance(50s);  // the old link's last message is now 55 s old
  auto fresh = raw.dialFeed(kA);
  auto up = a.event("feed_link");
  ASSERT_TRUE(up);
  EXPECT_EQ((*up)["up"], true);
  EXPECT_TRUE(a.logged("feed link " + key + " up (incoming) \xE2\x80\x94 replaces the previous link"));
  EXPECT_TRUE(a.logged("(replaced by a newer link)"));
  EXPECT_FALSE(a.event("feed_link", 200ms)) << "the replaced link goes without a down event";
  auto now = a.n->linkOf(key);
  ASSERT_TRUE(now);
  EXPECT_FALSE(now->out);
}

TEST(KeepOld, WhichLinkSurvives) {
  FakeClock clock;
  auto s = std::shared_ptr<platform::Stream>();
  struct Case {
    const char* name;
    std::chrono::seconds age;                       // of the old link when the new one starts
    std::optional<std::chrono::seconds> lastRxAgo;  // old link's last message before that
    bool keep;
  };
  Case cases[] = {
      {"young old link", 5s, std::nullopt, true},
      {"silent old link", 30s, std::nullopt, false},
      {"recently active", 30s, 10s, true},
      {"long quiet", 100s, 50s, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FeedLink old(s, "bt:AA:BB:CC:DD:EE:FF", true, clock);
    Clock::Time newSince = old.since + c.age;
    int64_t newMs = old.sinceMs + std::chrono::milliseconds(c.age).count();
    if (c.lastRxAgo) old.lastRx = newMs - std::chrono::milliseconds(*c.lastRxAgo).count();
    EXPECT_EQ(keepOld(old, newSince, newMs), c.keep);
  }
}

TEST(LineBudget, TwentyAMinuteThenACount) {
  LineBudget b;
  Clock::Time t{};
  int more = 0;
  for (int i = 0; i < 20; i++) EXPECT_TRUE(b.take(t, more));
  EXPECT_FALSE(b.take(t, more));
  EXPECT_FALSE(b.take(t + 30s, more));
  EXPECT_TRUE(b.take(t + 61s, more));
  EXPECT_EQ(more, 2);
}

}  // namespace
}  // namespace velmora::nearby
