#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "tests/support/mesh_fixture.h"

namespace velmora::nearby {
namespace {

using namespace std::chrono_literals;
using testing::Node;
using testing::RawPeer;

constexpr const char* kA = "02:00:00:00:00:1A";
constexpr const char* kB = "02:00:00:00:00:1B";
constexpr const char* kRaw = "02:00:00:00:00:1C";

// How many events of a type arrive within a short quiet period.
int count(Node& node, const std::string& type, std::chrono::milliseconds quiet = 200ms) {
  int n = 0;
  while (node.event(type, quiet)) n++;
  return n;
}

TEST(Chat, FramesBothWaysAndOneCloseEventPerSide) {
  velmora::testing::TempDir air;
  Node a(air.path(), kA), b(air.path(), kB);
  ASSERT_TRUE(a.n->BtConnectChat(kB));
  auto wait = a.event("chat_outgoing_wait");
  ASSERT_TRUE(wait);
  EXPECT_EQ((*wait)["key"], b.key());
  auto out = a.event("chat_connected");
  auto in = b.event("chat_connected");
  ASSERT_TRUE(out && in);
  EXPECT_EQ((*out)["dir"], "outgoing");
  EXPECT_EQ((*in)["dir"], "incoming");
  EXPECT_EQ((*in)["key"], a.key());
  EXPECT_EQ(a.n->BtConnectChat(kB).error().message(), "busy");
  ASSERT_TRUE(a.n->ChatSend("hello b"));
  ASSERT_TRUE(a.n->ChatSend(""));
  ASSERT_TRUE(b.n->ChatSend("hello a"));
  auto f1 = b.event("chat_frame");
  auto f2 = b.event("chat_frame");
  auto f3 = a.event("chat_frame");
  ASSERT_TRUE(f1 && f2 && f3);
  EXPECT_EQ((*f1)["data"], "hello b");
  EXPECT_EQ((*f2)["data"], "");
  EXPECT_EQ((*f3)["data"], "hello a");
  EXPECT_EQ(a.n->State()["chat"]["key"], b.key());
  a.n->closeChat("local");
  auto mine = a.event("chat_closed");
  auto theirs = b.event("chat_closed");
  ASSERT_TRUE(mine && theirs);
  EXPECT_EQ((*mine)["reason"], "local");
  EXPECT_EQ((*theirs)["reason"], "peer");
  EXPECT_EQ(count(a, "chat_closed"), 0);
  EXPECT_EQ(count(b, "chat_closed"), 0);
  EXPECT_FALSE(a.n->State().contains("chat"));
}

TEST(Chat, SecondIncomingIsClosedAndTheLiveChatGoesOn) {
  velmora::testing::TempDir air;
  Node a(air.path(), kA), b(air.path(), kB);
  RawPeer raw(air.path(), kRaw);
  ASSERT_TRUE(a.n->BtConnectChat(kB));
  ASSERT_TRUE(b.event("chat_connected"));
  auto s = raw.bt.dial(kB, std::string(bt::kChatUuid), true).value();
  char byte;
  EXPECT_EQ(s->read(std::span<char>(&byte, 1)).value_or(1), 0u);  // closed at once
  EXPECT_EQ(count(b, "chat_connected"), 0);
  ASSERT_TRUE(a.n->ChatSend("still here"));
  auto f = b.event("chat_frame");
  ASSERT_TRUE(f);
  EXPECT_EQ((*f)["data"], "still here");
}

TEST(Chat, OversizeFrameEndsTheChatAsPeer) {
  velmora::testing::TempDir air;
  Node b(air.path(), kB);
  RawPeer raw(air.path(), kRaw);
  auto s = raw.bt.dial(kB, std::string(bt::kChatUuid), true).value();
  ASSERT_TRUE(b.event("chat_connected"));
  ASSERT_TRUE(s->write(std::string("\x01\x00\x00\x01", 4)));  // 16 MiB + 1
  auto closed = b.event("chat_closed");
  ASSERT_TRUE(closed);
  EXPECT_EQ((*closed)["reason"], "peer");
}

TEST(Chat, FailedDialIsRefused) {
  velmora::testing::TempDir air;
  Node a(air.path(), kA);
  ASSERT_TRUE(a.n->BtConnectChat("02:00:00:00:00:99"));
  auto refused = a.event("chat_refused");
  ASSERT_TRUE(refused);
  EXPECT_TRUE((*refused)["reason"].get<std::string>().starts_with("BT: ")) << *refused;
}

// A stream whose writes block until released, then fail.
class StuckStream final : public platform::Stream {
 public:
  Result<size_t> read(std::span<char>) override {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return closed_; });
    return size_t{0};
  }
  Status write(std::string_view) override {
    std::unique_lock lock(mu_);
    writing_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return released_; });
    return fail("send: broken pipe");
  }
  void close() override {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }
  void waitWriting() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return writing_; });
  }
  void release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }
  bool closed() {
    std::lock_guard lock(mu_);
    return closed_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool writing_ = false, released_ = false, closed_ = false;
};

// A slow write to a chat that was replaced meanwhile closes only that chat.
TEST(Chat, FailedWriteClosesOnlyTheSessionWritten) {
  Nearby n(NearbyOptions{});
  auto ch = n.events().subscribe();
  auto first = std::make_shared<StuckStream>();
  auto second = std::make_shared<StuckStream>();
  ASSERT_TRUE(n.startChat(first, "bt", "bt:AA:AA:AA:AA:AA:AA", "one", "", "incoming"));
  std::jthread sender([&] { EXPECT_FALSE(n.ChatSend("slow")); });
  first->waitWriting();
  n.closeChat("local");
  ASSERT_TRUE(n.startChat(second, "bt", "bt:BB:BB:BB:BB:BB:BB", "two", "", "incoming"));
  first->release();
  sender.join();
  EXPECT_FALSE(second->closed());
  EXPECT_EQ(n.State()["chat"]["key"], "bt:BB:BB:BB:BB:BB:BB");
  LineBatch batch;
  ch->take(batch, SIZE_MAX);
  std::string lines = batch.joined();
  int closedEvents = 0;
  for (size_t at = 0; (at = lines.find("chat_closed", at)) != std::string::npos; at++) closedEvents++;
  EXPECT_EQ(closedEvents, 1);  // the page's own close, nothing for the failed write
  second->release();
  n.stop();
}

}  // namespace
}  // namespace velmora::nearby
