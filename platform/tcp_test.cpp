/*
 * Exercises listening, dialling and line reading over real loopback sockets, including the length
 * cap, deadlines, end of stream and refused binds. Each test starts from a listener on port 0 and
 * takes the port from it, so no fixed port has to be free.
 */
#include "platform/tcp.h"

#include <gtest/gtest.h>

#include <thread>

namespace velmora::platform {
namespace {
using namespace std::chrono_literals;

TEST(Tcp, LinesRoundTripAndCapHolds) {
  auto l = listenTcp("127.0.0.1", 0);
  ASSERT_TRUE(l) << l.error().message();
  // Declared after l, so the thread is joined before the listener it uses is destroyed. A failed
  // ASSERT in here leaves only the lambda, not the test.
  std::jthread server([&] {
    auto c = (*l)->accept();
    ASSERT_TRUE(c);
    auto a = readLine(**c, 64);
    EXPECT_FALSE(a.error);
    EXPECT_EQ(a.line, "hello\n");
    // Ten digits and a newline are waiting, but the cap is 4: the read stops at "0123" and reports
    // an error because no newline was reached.
    auto b = readLine(**c, 4);
    EXPECT_TRUE(b.error);
    EXPECT_EQ(b.line, "0123");
    ASSERT_TRUE((*c)->writeAll("ok\n"));
  });
  auto c = dialTcp("127.0.0.1", (*l)->port(), 2s);
  ASSERT_TRUE(c) << c.error().message();
  ASSERT_TRUE((*c)->writeAll("hello\n0123456789\n"));
  auto r = readLine(**c, 64);
  EXPECT_EQ(r.line, "ok\n");
}

// Both ends of one loopback connection.
class TcpPair : public ::testing::Test {
 protected:
  void SetUp() override {
    auto l = listenTcp("127.0.0.1", 0);
    ASSERT_TRUE(l) << l.error().message();
    listener_ = std::move(*l);
    // Dialling before accept works on one thread because the system completes the connection while
    // it waits in the listen queue.
    auto c = dialTcp("127.0.0.1", listener_->port(), 2s);
    ASSERT_TRUE(c) << c.error().message();
    client_ = std::move(*c);
    auto s = listener_->accept();
    ASSERT_TRUE(s) << s.error().message();
    server_ = std::move(*s);
  }

  std::unique_ptr<TcpListener> listener_;
  std::unique_ptr<TcpConn> client_;
  std::unique_ptr<TcpConn> server_;
};

TEST_F(TcpPair, DeadlineEndsSlowRead) {
  // The client sends nothing, so only the deadline can end this read.
  server_->setDeadline(std::chrono::steady_clock::now() + 50ms);
  auto r = readLine(*server_, 64);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->kind(), ErrorKind::kTimeout);
}

TEST_F(TcpPair, PeerCloseReadsAsEndOfStream) {
  ASSERT_TRUE(client_->writeAll("partial"));
  client_->close();
  // Keeps the test from hanging if the close never arrives; the expected end is kClosed, well
  // before the 5 s.
  server_->setDeadline(std::chrono::steady_clock::now() + 5s);
  auto r = readLine(*server_, 64);
  EXPECT_EQ(r.line, "partial");
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->kind(), ErrorKind::kClosed);
}

TEST(Tcp, CloseEndsBlockedAcceptAndDialToClosedPortFails) {
  auto l = listenTcp("127.0.0.1", 0);
  ASSERT_TRUE(l);
  uint16_t port = (*l)->port();
  std::jthread closer([&] {
    // Gives the main thread time to block in accept before the close.
    std::this_thread::sleep_for(20ms);
    (*l)->close();
  });
  auto c = (*l)->accept();
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().kind(), ErrorKind::kClosed);
  // Joined before the reset, so the closer cannot be using the listener when it is destroyed.
  closer.join();
  l->reset();
  EXPECT_FALSE(dialTcp("127.0.0.1", port, 1s));
}

// The listener holds its address alone: no second program can bind it and take over.
TEST(Tcp, ATakenPortIsRefusedToASecondListener) {
  auto first = listenTcp("127.0.0.1", 0);
  ASSERT_TRUE(first) << first.error().message();
  auto second = listenTcp("127.0.0.1", (*first)->port());
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().message().find("listen tcp 127.0.0.1:"), std::string::npos)
      << second.error().message();
  EXPECT_FALSE(listenTcp("not an address", 0));
}

}  // namespace
}  // namespace velmora::platform
