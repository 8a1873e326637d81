/*
 * Tests the HTTP layer from query parsing up to a running loopback server. Simple cases go through
 * fetch, while those about framing, reuse or broken input write raw bytes on a connection and look
 * at the exact reply text. Handlers run on server threads, so the flags they share with the test
 * are atomic or guarded by a mutex. Cases that depend on timing wait for a condition or use
 * deadlines far apart, rather than rely on exact durations.
 */
#include "http/http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "http/reply.h"
#include "platform/frozen_pages.h"
#include "platform/tcp.h"
#include "tests/support/eventually.h"
#include "tests/support/test_server.h"

namespace velmora::http {
namespace {

using namespace std::chrono_literals;
using testing::fetch;
using ::testing::HasSubstr;
using testing::RawClient;
using testing::TestServer;

// Runs each query through both lookups, because an empty value alone cannot show whether the
// parameter exists: "a" has it, "a=%zz" does not.
TEST(Request, QueryValueTakesTheFirstAndSkipsBadEscapes) {
  struct Case {
    const char* query;
    const char* name;
    const char* value;
    bool has;
  } cases[] = {
      {"on=1", "on", "1", true},
      {"a=drag&a=close", "a", "drag", true},
      {"a=%zz&a=min", "a", "min", true},
      {"x=1", "a", "", false},
      {"a", "a", "", true},
      {"a=p%69ng", "a", "ping", true},
      {"", "a", "", false},
      {"a=%zz", "a", "", false},
      {"q=a+b", "q", "a b", true},
      {"%61=x&a=y", "a", "x", true},
      {"a+b=1", "a b", "1", true},
      {"a%zz=1&a=2", "a", "2", true},
      {"&&t=k&", "t", "k", true},
      {"ab=1&a=2", "a", "2", true},
  };
  for (const Case& c : cases) {
    Request r;
    r.query = c.query;
    EXPECT_EQ(r.queryValue(c.name), c.value) << c.query;
    EXPECT_EQ(r.hasQuery(c.name), c.has) << c.query;
  }
}

TEST(Router, UnknownPathGetsGoStyleNotFound) {
  Router router;
  router.handle("/known", [](Request&, ResponseWriter& w) { replyText(w, 200, "ok"); });
  // std::ref lends the router to the server instead of copying it; the router is declared first
  // and so outlives the server.
  TestServer s(std::ref(router));
  auto r = fetch(s.url("/known/extra"));
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "404 page not found\n");
  EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
  // The query is not part of the path that is matched, so the route is still found; the line break
  // comes from the text reply.
  EXPECT_EQ(fetch(s.url("/known?x=1")).body, "ok\n");
}

// Both requests travel in one send on one connection, so the server has to keep the bytes it read
// beyond the first request and answer in order.
TEST(Server, SmallReplyHasLengthAndConnectionIsReused) {
  std::atomic<int> calls{0};
  TestServer s([&](Request& r, ResponseWriter& w) {
    calls++;
    replyJson(w, Json{{"path", r.path}, {"on", r.queryValue("on")}});
  });
  RawClient raw(s.server().port());
  raw.send("GET /a?on=1&on=2 HTTP/1.1\r\nHost: x\r\n\r\nGET /b HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string text = raw.readUntil("\"/b\"");
  // The first JSON body is 22 characters plus a line break, 23 in all; the second has an empty
  // "on" and is one shorter.
  EXPECT_THAT(text, HasSubstr("Content-Length: 23\r\n"));
  EXPECT_THAT(text, HasSubstr("Content-Type: application/json\r\n"));
  EXPECT_THAT(text, HasSubstr("{\"on\":\"1\",\"path\":\"/a\"}\n"));
  EXPECT_THAT(text, HasSubstr("{\"on\":\"\",\"path\":\"/b\"}\n"));
  EXPECT_EQ(calls, 2);
}

TEST(Server, LongReplyStreamsChunkedAndArrivesWhole) {
  std::string big(300 * 1024, 'x');
  // Every seventh byte is changed, so lost or swapped pieces make the comparison fail where a
  // uniform text would hide them.
  for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
  TestServer s([&](Request&, ResponseWriter& w) {
    // The last piece is short: 307200 bytes make 30 pieces of 10000 and one of 7200, which substr
    // cuts off at the end.
    for (size_t i = 0; i < big.size(); i += 10000)
      ASSERT_TRUE(w.write(std::string_view(big).substr(i, 10000)));
  });
  auto r = fetch(s.url("/"));
  EXPECT_EQ(r.header("transfer-encoding"), "chunked");
  EXPECT_EQ(r.body, big);
}

// Lent pieces arrive as written, framed as chunks or under a declared length, alone or
// after buffered bytes, empty ones included, and more of them than the pipe between the
// pages and the socket holds at once.
TEST(Server, FrozenPiecesArriveInOrderWithEitherFraming) {
  platform::FrozenBlock first(3 << 20), second(4096);
  // A cycle of 23 does not divide a 4096-byte page, so a page that is repeated or swapped with its
  // neighbour changes the text.
  for (size_t i = 0; i < first.capacity(); i++) first.data()[i] = static_cast<char>('a' + i % 23);
  std::memcpy(second.data(), "tail", 4);
  // The offset of 5 keeps the pieces off page boundaries. The third begins where the first ends,
  // and the empty one between them must add nothing, not even a zero-length chunk, which would end
  // a chunked body.
  std::vector<std::string_view> pieces{std::string_view(first.data() + 5, 1 << 20), std::string_view(),
                                       std::string_view(first.data() + (1 << 20) + 5, (2 << 20) - 9),
                                       std::string_view(second.data(), 4)};
  // A few bytes are written, not lent: in between, they keep their place.
  std::vector<std::string_view> small{std::string_view(first.data() + 7, 300),
                                      std::string_view(second.data(), 4)};
  std::string expected = "head:";
  // Follows the order of the three writeFrozen calls in the handler.
  for (const auto* set : {&pieces, &small, &pieces})
    for (std::string_view p : *set) expected += p;
  for (bool declared : {false, true}) {
    TestServer s([&](Request&, ResponseWriter& w) {
      // A declared length has to match the bytes written exactly; without one, the server falls
      // back to chunks.
      if (declared) w.header().set("Content-Length", std::to_string(expected.size()));
      ASSERT_TRUE(w.write("head:"));
      ASSERT_TRUE(w.writeFrozen(pieces));
      ASSERT_TRUE(w.writeFrozen(small));
      ASSERT_TRUE(w.writeFrozen(pieces));
    });
    auto r = fetch(s.url("/"));
    EXPECT_EQ(r.header("transfer-encoding"), declared ? "" : "chunked");
    // Compared inside EXPECT_TRUE so that a failure prints the sizes and not megabytes of text.
    EXPECT_TRUE(r.body == expected) << "declared " << declared << ", got " << r.body.size() << " bytes";
  }
}

// A client that goes away while lent pages are on their way fails the write (no signal
// ends the process), and the handler is free to end.
TEST(Server, FrozenWriteFailsOnceTheClientIsGone) {
  // One block is 8 MiB, and up to 1000 writes of it are tried, far more than socket buffers can
  // take up for a client that has stopped reading.
  platform::FrozenBlock block(8 << 20);
  std::memset(block.data(), 'z', block.capacity());
  std::atomic<bool> failed{false};
  TestServer s([&](Request&, ResponseWriter& w) {
    std::string_view all(block.data(), block.capacity());
    for (int i = 0; i < 1000 && w.writeFrozen({&all, 1}); i++) {
    }
    // Set once the handler has left the loop, which the test waits for as the sign that it is not
    // stuck in a write.
    failed = true;
  });
  {
    // The inner scope ends the client right after its first bytes, while the handler is still
    // writing.
    RawClient raw(s.server().port());
    raw.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_THAT(raw.readUntil("zzzz"), HasSubstr("Transfer-Encoding: chunked"));
  }
  EXPECT_TRUE(velmora::testing::eventually([&] { return failed.load(); }));
}

// The handler holds back its second line until the client has read the first, so the test passes
// only if flush() really sends before the handler returns.
TEST(Server, FlushSendsWhileTheHandlerStillRuns) {
  std::atomic<bool> clientHasFirst{false};
  TestServer s([&](Request&, ResponseWriter& w) {
    // The wait for the client could otherwise run into the default write limit.
    w.setWriteDeadline(std::nullopt);
    ASSERT_TRUE(w.write("first\n"));
    ASSERT_TRUE(w.flush());
    EXPECT_TRUE(velmora::testing::eventually([&] { return clientHasFirst.load(); }));
    ASSERT_TRUE(w.write("second\n"));
  });
  RawClient raw(s.server().port());
  raw.send("GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_THAT(raw.readUntil("first\n"), HasSubstr("Transfer-Encoding: chunked"));
  clientHasFirst = true;
  // A zero-length chunk and an empty line mark the end of a chunked body.
  EXPECT_THAT(raw.readUntil("0\r\n\r\n"), HasSubstr("second\n"));
}

TEST(Server, HeadSendsHeaderWithoutBody) {
  // The handler writes the same body for HEAD and GET; leaving it out is the server's job.
  TestServer s([](Request&, ResponseWriter& w) { (void)w.write("hello"); });
  RawClient raw(s.server().port());
  raw.send("HEAD / HTTP/1.1\r\nHost: x\r\n\r\nGET / HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string text = raw.readUntil("hello");
  // The first answer carries the length but no body, so the second starts right after it.
  EXPECT_THAT(text, HasSubstr("Content-Length: 5\r\n\r\nHTTP/1.1 200 OK"));
}

// The escaped value decodes to a carriage return and a line feed, which would start a new header
// field if sent as they are.
TEST(Server, HeaderValuesCannotSplitTheResponse) {
  TestServer s([](Request& r, ResponseWriter& w) {
    w.header().set("X-Echo", r.queryValue("v"));
    (void)w.write("body");
  });
  auto r = fetch(s.url("/?v=a%0D%0ASet-Cookie:%20x=1"));
  // Each of the two control characters turned into a blank, hence two blanks after the a.
  EXPECT_EQ(r.header("x-echo"), "a  Set-Cookie: x=1");
  EXPECT_EQ(r.header("set-cookie"), "");
}

// Covers a throw before any output and one after a status, a field and body bytes are buffered.
// The last request shows that neither brought the server down.
TEST(Server, HandlerExceptionAnswers500AndServerGoesOn) {
  TestServer s([](Request& r, ResponseWriter& w) {
    if (r.path == "/boom") throw std::runtime_error("boom");
    if (r.path == "/late") {
      // A status and body still buffered when the handler fails are not what goes out.
      w.header().set("X-Partial", "1");
      w.writeHeader(200);
      (void)w.write("partial");
      throw std::runtime_error("late boom");
    }
    (void)w.write("fine");
  });
  EXPECT_EQ(fetch(s.url("/boom")).status, 500);
  auto late = fetch(s.url("/late"));
  EXPECT_EQ(late.status, 500);
  EXPECT_EQ(late.body, "Internal Server Error\n");
  EXPECT_EQ(late.header("x-partial"), "");
  EXPECT_EQ(fetch(s.url("/")).body, "fine");
}

// An HTTP/1.0 client does not expect the connection to stay open, so the reply has to announce the
// close and the server has to carry it out.
TEST(Server, Http10ClientGetsConnectionClose) {
  TestServer s([](Request&, ResponseWriter& w) { (void)w.write("one"); });
  RawClient raw(s.server().port());
  raw.send("GET / HTTP/1.0\r\n\r\n");
  EXPECT_THAT(raw.readUntil("one"), HasSubstr("Connection: close\r\n"));
  EXPECT_TRUE(raw.closedByPeer());
}

TEST(Server, MalformedRequestGets400AndClose) {
  TestServer s([](Request&, ResponseWriter& w) { (void)w.write("x"); });
  RawClient raw(s.server().port());
  // The control byte 0x01 is not allowed in a method name.
  raw.send("GARBAGE\x01 / HTTP/1.1\r\n\r\n");
  EXPECT_THAT(raw.readUntil("\r\n"), HasSubstr("400 Bad Request"));
  // After a request that cannot be parsed there is no telling where the next would begin, so the
  // connection cannot be reused.
  EXPECT_TRUE(raw.closedByPeer());
}

// The limit is inclusive: 10 bytes pass and 11 are refused. The text reply adds the line break
// seen at the end.
TEST(Body, ReadThroughLimit) {
  TestServer s([](Request& r, ResponseWriter& w) {
    auto body = readBody(r, 10);
    if (!body) return replyText(w, 413, body.error().message());
    replyText(w, 200, *body);
  });
  EXPECT_EQ(fetch(s.url("/"), "POST", {}, "0123456789").body, "0123456789\n");
  auto over = fetch(s.url("/"), "POST", {}, "0123456789A");
  EXPECT_EQ(over.status, 413);
  EXPECT_EQ(over.body, "request body too large\n");
}

// A chunked request has no declared length to check up front, so the running total must catch it:
// two chunks of 3 bytes make 6, over the limit of 4.
TEST(Body, ChunkedBodyOverLimitIsRefusedWhileReading) {
  TestServer s([](Request& r, ResponseWriter& w) {
    auto body = readBody(r, 4);
    replyText(w, body ? 200 : 413, body ? *body : "too large");
  });
  RawClient raw(s.server().port());
  raw.send(
      "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n3\r\ndef\r\n0\r\n\r\n");
  EXPECT_THAT(raw.readUntil("too large"), HasSubstr("413"));
}

TEST(Body, EndlessChunkLineOrTrailerFailsTheReadInsteadOfFillingMemory) {
  // The first start leaves a chunk-size line open inside its extension; the second sends a
  // complete body of one byte and then a trailer field without an end.
  for (std::string_view start : {"1;ext=", "1\r\na\r\n0\r\nX-Trailer: "}) {
    std::atomic<bool> failed{false};
    TestServer s([&](Request& r, ResponseWriter& w) {
      w.setWriteDeadline(std::nullopt);  // as uploads do
      // The limit of 1 MiB counts body bytes only, so it cannot stop this input: the line and
      // trailer bytes are not part of the body.
      auto body = readBody(r, 1 << 20);
      failed = !body;
      replyText(w, 400, "bad request");
    });
    RawClient raw(s.server().port());
    raw.send("POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(start));
    // The line never ends; the server must give up long before it has taken all of this.
    std::string junk(1 << 20, 'a');
    // Sends at most 64 MiB, and stops early once the read has failed or the server no longer takes
    // the bytes.
    for (int i = 0; i < 64 && !failed; i++) {
      if (!raw.conn->writeAll(junk)) break;
    }
    EXPECT_TRUE(velmora::testing::eventually([&] { return failed.load(); })) << start;
  }
}

// The client holds its 5 bytes back until the interim reply arrives, which the server sends when
// the handler first reads.
TEST(Body, ExpectContinueIsAnsweredWhenTheHandlerReads) {
  TestServer s([](Request& r, ResponseWriter& w) {
    auto body = readBody(r, 100);
    replyText(w, 200, body ? "got " + *body : "error");
  });
  RawClient raw(s.server().port());
  raw.send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n");
  EXPECT_THAT(raw.readUntil("\r\n\r\n"), HasSubstr("HTTP/1.1 100 Continue\r\n\r\n"));
  raw.send("hello");
  EXPECT_THAT(raw.readUntil("got hello"), HasSubstr("HTTP/1.1 200 OK"));
}

// The handler never touches the body. Content-Length 5 covers just "hello", so the next request
// has to be parsed from the G that follows it.
TEST(Body, RefusalWithoutReadingSkipsContinueAndKeepsNextRequestApart) {
  TestServer s(
      [](Request& r, ResponseWriter& w) { replyText(w, 403, r.path == "/deny" ? "forbidden" : "other"); });
  RawClient raw(s.server().port());
  // The unread body is drained, so the next request is parsed from the right place.
  raw.send(
      "POST /deny HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhelloGET /next HTTP/1.1\r\nHost: "
      "x\r\n\r\n");
  std::string text = raw.readUntil("other");
  EXPECT_THAT(text, HasSubstr("forbidden\n"));
  EXPECT_THAT(text, HasSubstr("other\n"));
  EXPECT_THAT(text, ::testing::Not(HasSubstr("100 Continue")));
}

// A body too large to skip: the connection closes, but only after the client could send
// it and read the refusal, instead of a reset that can destroy the reply unread.
TEST(Body, RefusalOfABodyTooLargeToSkipReachesAClientStillSending) {
  TestServer s([](Request&, ResponseWriter& w) { replyText(w, 413, "too large"); });
  constexpr size_t kBody = 8u << 20;
  auto conn = platform::dialTcp("127.0.0.1", s.server().port(), 2s).value();
  // Bounds every later read and write, so a server that hangs fails the test instead of blocking
  // it.
  conn->setDeadline(std::chrono::steady_clock::now() + 20s);
  std::string req = "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n";
  // The whole 8 MiB must be accepted although the handler refuses at once; closing too early would
  // make this write fail.
  EXPECT_TRUE(conn->writeAll(req + std::string(kBody, 'b')));
  std::string got;
  char buf[4096];
  for (;;) {
    auto n = conn->read(buf, sizeof buf);
    // A reset would surface here as an error; a proper close is a read of 0 bytes.
    ASSERT_TRUE(n) << n.error().message() << " after: " << got;
    if (*n == 0) break;
    got.append(buf, *n);
  }
  EXPECT_THAT(got, HasSubstr("413"));
  EXPECT_THAT(got, HasSubstr("too large\n"));
}

TEST(Body, KnownLengthBodyEndsAtItsLengthAndTheNextRequestFollows) {
  TestServer s([](Request& r, ResponseWriter& w) {
    std::string body;
    // A buffer of 3 forces several reads for 10 bytes, with a last one of at most a single byte
    // when the others come back full.
    char piece[3];
    for (;;) {
      auto n = r.readSome(piece, sizeof piece);
      if (!n || *n == 0) break;
      body.append(piece, *n);
    }
    replyText(w, 200, r.path + ":" + body);
  });
  RawClient raw(s.server().port());
  // Part of the body comes with the header, the rest with the next request behind it.
  raw.send("POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n0123");
  // Gives the server time to receive the first part alone, so that the body really spans two
  // sends.
  std::this_thread::sleep_for(50ms);
  // The 6 digits complete the 10 bytes, and the text behind them must be left for the next
  // request, whose own body is empty.
  raw.send("456789GET /b HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string text = raw.readUntil("/b:\n");
  EXPECT_THAT(text, HasSubstr("/a:0123456789\n"));
  EXPECT_THAT(text, HasSubstr("/b:\n"));
}

TEST(Body, BodyCutShortFailsTheRead) {
  std::atomic<bool> done{false};
  std::string error;
  TestServer s([&](Request& r, ResponseWriter& w) {
    auto body = readBody(r, 1000);
    // Written before done is set; the atomic flag makes the text visible to the test thread, which
    // reads it only afterwards.
    if (!body) error = body.error().message();
    done = true;
    replyText(w, 400, "bad request");
  });
  RawClient raw(s.server().port());
  // Delivers 10 of the 100 promised bytes before closing, so the end of the connection must not
  // pass for the end of the body.
  raw.send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nonly ten b");
  raw.conn->close();
  ASSERT_TRUE(velmora::testing::eventually([&] { return done.load(); }));
  EXPECT_EQ(error, "read body: partial message");
}

// With an unknown coding the server cannot tell where the body ends. It has to refuse and close,
// or the bytes behind the header would run as a second request.
TEST(Body, UnknownTransferCodingIsRefusedSoItsBodyIsNeverReadAsARequest) {
  std::vector<std::string> seen;
  std::mutex mu;
  TestServer s([&](Request& r, ResponseWriter& w) {
    std::lock_guard lock(mu);
    seen.push_back(r.path);
    replyText(w, 200, "ok");
  });
  RawClient raw(s.server().port());
  raw.send(
      "POST /upload HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n"
      "GET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_THAT(raw.readUntil("\r\n"), HasSubstr("HTTP/1.1 501 Not Implemented"));
  EXPECT_TRUE(raw.closedByPeer());
  std::lock_guard lock(mu);
  // Neither path may reach the handler, not even the first one.
  EXPECT_TRUE(seen.empty());
}

TEST(Deadlines, SlowHeaderIsCutOff) {
  ServerOptions o;
  o.readHeaderTimeout = 150ms;
  TestServer s([](Request&, ResponseWriter& w) { (void)w.write("x"); }, o);
  RawClient raw(s.server().port());
  // The header stops in the middle of a field and never gets its closing empty line.
  raw.send("GET / HTTP/1.1\r\nHost:");
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(raw.closedByPeer());
  // The limit is 150 ms; the wide margin keeps a slow machine from failing the test while still
  // showing that a cut took place.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// The handler sleeps 400 ms against a write limit of 100 ms, so the limit has passed before the
// first byte is written.
TEST(Deadlines, WriteDeadlineCutsASlowHandlerUnlessLifted) {
  ServerOptions o;
  o.writeTimeout = 100ms;
  TestServer s(
      [](Request& r, ResponseWriter& w) {
        // Has to be lifted before the wait, while the deadline is still ahead.
        if (r.path == "/lifted") w.setWriteDeadline(std::nullopt);
        std::this_thread::sleep_for(400ms);
        (void)w.write("late");
      },
      o);
  HttpRequest req;
  req.url = s.url("/cut");
  req.timeout = 5s;
  // The client's own 5 s timeout is far longer than the handler's sleep, so a failure here points
  // to the server cutting the connection.
  EXPECT_FALSE(httpFetch(req).has_value());
  EXPECT_EQ(fetch(s.url("/lifted")).body, "late");
}

TEST(Server, IdleKeepAliveConnectionsDoNotStarveANewClient) {
  TestServer s([](Request&, ResponseWriter& w) { (void)w.write("ok"); });
  // Owning the clients keeps their 200 connections open until the test ends.
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 200; i++) {
    idle.push_back(std::make_unique<RawClient>(s.server().port()));
    idle.back()->send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  // Waits for each reply, so that the connections have been served and are idle when the new
  // client arrives.
  for (auto& c : idle) c->readUntil("ok");
  EXPECT_EQ(fetch(s.url("/")).body, "ok");
}

// Stops the server while a handler is in progress. The handler ends by watching the request's stop
// token, so stop() must raise it for the join to succeed promptly.
TEST(Server, StopEndsWaitingHandlersAndJoins) {
  std::atomic<bool> entered{false};
  auto s = Server::listen("127.0.0.1:0");
  ASSERT_TRUE(s);
  (*s)->serve([&](Request& r, ResponseWriter& w) {
    entered = true;
    EXPECT_TRUE(velmora::testing::eventually([&] { return r.stop.stop_requested(); }));
    (void)w.write("bye");
  });
  // The fetch blocks for as long as the handler waits, so it needs a thread of its own; jthread
  // joins it when the test leaves.
  std::jthread client([&] {
    HttpRequest req;
    req.url = "http://" + (*s)->address() + "/";
    req.timeout = 5s;
    (void)httpFetch(req);
  });
  // Without this wait, stop() could run before the request reached the handler and the case would
  // test nothing.
  EXPECT_TRUE(velmora::testing::eventually([&] { return entered.load(); }));
  (*s)->stop();
  (*s)->join();
}

TEST(Server, BusyPortIsReportedLikeGo) {
  auto first = Server::listen("127.0.0.1:0");
  ASSERT_TRUE(first);
  // The first server still holds the port the system chose, so binding the same address again has
  // to fail.
  auto second = Server::listen((*first)->address());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind(), ErrorKind::kBusy);
  EXPECT_EQ(second.error().message(), "listen tcp " + (*first)->address() + ": bind: address already in use");
}

TEST(SplitHostPort, FollowsGo) {
  // The rows with no result lack a port separator or have an IPv6 address without brackets; an
  // empty port is still a valid split.
  struct Case {
    std::string in;
    std::optional<std::pair<std::string, std::string>> out;
  } cases[] = {
      {"127.0.0.1:25345", std::pair{"127.0.0.1", "25345"}},
      {"localhost:1", std::pair{"localhost", "1"}},
      {"[::1]:80", std::pair{"::1", "80"}},
      {"127.0.0.1:", std::pair{"127.0.0.1", ""}},
      {"localhost", std::nullopt},
      {"::1:80", std::nullopt},
      {"[::1]", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(splitHostPort(c.in), c.out) << c.in;
}

// The reply is inflated here by hand, so the test checks the compressed bytes as they arrived and
// not a client's decoding of them.
TEST(Gzip, RoundTripsThroughCurl) {
  std::string text(50000, 'a');
  TestServer s([&](Request& r, ResponseWriter& w) {
    ASSERT_TRUE(acceptsGzip(r));
    ASSERT_TRUE(writeGzip(w, text, 1));
  });
  HttpRequest req;
  req.url = s.url("/");
  req.headers = {{"Accept-Encoding", "gzip"}};
  auto r = httpFetch(req);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->header("content-encoding"), "gzip");
  EXPECT_EQ(r->header("vary"), "Accept-Encoding");
  // 50000 equal bytes shrink to far below 1000, which shows that the body was really compressed
  // and not just labelled so.
  EXPECT_LT(r->body.size(), 1000u);
  z_stream zs{};
  // 15 selects the largest window, and adding 16 tells zlib to expect a gzip header and trailer
  // instead of its own format.
  ASSERT_EQ(inflateInit2(&zs, 15 + 16), Z_OK);
  // The 10 spare bytes leave room for output longer than the original, which the final comparison
  // would then reveal.
  std::string out(text.size() + 10, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(r->body.data());
  zs.avail_in = static_cast<uInt>(r->body.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  // Z_STREAM_END in a single call means the stream was complete, its checksum matched and the
  // output fitted.
  EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
  // Cuts the spare room off before comparing.
  out.resize(zs.total_out);
  inflateEnd(&zs);
  EXPECT_EQ(out, text);
}

}  // namespace
}  // namespace velmora::http
