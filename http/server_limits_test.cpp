// What a hostile or careless client can do to a server: oversize fields, codings the parser
// would misread, idle and surplus connections. The server answers or closes and goes on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "http/http.h"
#include "http/reply.h"
#include "tests/support/eventually.h"
#include "tests/support/os_helpers.h"
#include "tests/support/test_server.h"

namespace velmora::http {
namespace {

using namespace std::chrono_literals;
using testing::fetch;
using ::testing::HasSubstr;
using testing::RawClient;
using testing::TestServer;

void replyOk(Request&, ResponseWriter& w) { replyText(w, 200, "ok"); }

TEST(HostileRequest, FieldsTooLargeForTheParserGet431AndTheServerGoesOn) {
  struct Case {
    const char* what;
    std::string header;
  };
  std::string cookie = "Cookie: ";
  for (int i = 0; i < 18; i++) cookie += "c" + std::to_string(i) + "=" + std::string(4000, 'v') + "; ";
  const Case cases[] = {
      {"long value", "X-Big: " + std::string(65534, 'v') + "\r\n"},
      {"long name", std::string(65534, 'n') + ": v\r\n"},
      {"large cookie", cookie + "\r\n"},
  };
  TestServer s(replyOk);
  for (const auto& c : cases) {
    RawClient raw(s.server().port());
    raw.send("GET / HTTP/1.1\r\nHost: x\r\n" + c.header + "\r\n");
    EXPECT_THAT(raw.readUntil("\r\n"), HasSubstr("431")) << c.what;
    EXPECT_TRUE(raw.closedByPeer()) << c.what;
    EXPECT_EQ(fetch(s.url("/")).body, "ok\n") << c.what;
  }
}

TEST(HostileRequest, HugeChunkedTrailerOnKeepAliveClosesOnlyThatConnection) {
  TestServer s([](Request& r, ResponseWriter& w) {
    auto body = readBody(r, 1 << 20);
    replyText(w, body ? 200 : 400, body ? "read" : "bad request");
  });
  RawClient raw(s.server().port());
  raw.send("POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\nX-T: " +
           std::string(70000, 't') + "\r\n\r\n");
  EXPECT_THAT(raw.readUntil("\r\n"), HasSubstr("400"));
  EXPECT_TRUE(raw.closedByPeer());
  EXPECT_EQ(fetch(s.url("/"), "POST", {}, "x").body, "read\n");
}

TEST(HostileRequest, AmbiguousFramingIsRefused) {
  struct Case {
    const char* head;
    const char* status;
  };
  const Case cases[] = {
      {"GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", "400 Bad Request"},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", "501"},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: "
       "chunked\r\n\r\n0\r\n\r\n",
       "400 Bad Request"},
  };
  int calls = 0;
  TestServer s([&](Request& r, ResponseWriter& w) {
    calls++;
    replyOk(r, w);
  });
  for (const auto& c : cases) {
    RawClient raw(s.server().port());
    raw.send(c.head);
    EXPECT_THAT(raw.readUntil("\r\n"), HasSubstr(c.status)) << c.head;
    EXPECT_TRUE(raw.closedByPeer()) << c.head;
  }
  EXPECT_EQ(calls, 0);
  // A plain chunked body with blanks around the coding is still read.
  RawClient raw(s.server().port());
  raw.send("POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding:  Chunked \r\n\r\n0\r\n\r\n");
  EXPECT_THAT(raw.readUntil("ok"), HasSubstr("200 OK"));
}

TEST(IdleConnections, KeepAliveConnectionClosesAfterTheIdleTimeoutButAStreamDoesNot) {
  ServerOptions o;
  o.idleTimeout = 150ms;
  TestServer s(
      [](Request& r, ResponseWriter& w) {
        if (r.path != "/stream") return replyOk(r, w);
        w.setWriteDeadline(std::nullopt);
        for (int i = 0; i < 5; i++) {
          (void)w.write("tick\n");
          (void)w.flush();
          std::this_thread::sleep_for(100ms);
        }
        (void)w.write("end\n");
      },
      o);
  RawClient idle(s.server().port());
  idle.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_THAT(idle.readUntil("ok"), HasSubstr("200 OK"));
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(idle.closedByPeer());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  // Longer than the idle time-out in total, but never idle.
  RawClient stream(s.server().port());
  stream.send("GET /stream HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_THAT(stream.readUntil("end"), HasSubstr("end"));
}

TEST(IdleConnections, ConnectionsPastTheCapAreClosedAtOnceAndSlotsComeBack) {
  ServerOptions o;
  o.maxConnections = 4;
  TestServer s(replyOk, o);
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 4; i++) {
    held.push_back(std::make_unique<RawClient>(s.server().port()));
    held.back()->send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_THAT(held.back()->readUntil("ok"), HasSubstr("200 OK"));
  }
  RawClient surplus(s.server().port());
  surplus.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(surplus.closedByPeer());
  EXPECT_EQ(surplus.got, "");

  held.clear();
  // The closed connections' slots are free again once their threads ended.
  EXPECT_TRUE(velmora::testing::eventually([&] {
    RawClient next(s.server().port());
    next.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    return next.readUntil("ok").find("200 OK") != std::string::npos;
  }));
}

TEST(IdleConnections, ClosedConnectionsGiveBackTheirDescriptorsWithoutANewClient) {
  if (!velmora::testing::openDescriptorCount()) GTEST_SKIP() << "the system does not count descriptors here";
  TestServer s(replyOk);
  auto openDescriptors = [] { return velmora::testing::openDescriptorCount().value_or(0); };
  size_t before = openDescriptors();
  {
    std::vector<std::unique_ptr<RawClient>> conns;
    for (int i = 0; i < 20; i++) {
      conns.push_back(std::make_unique<RawClient>(s.server().port()));
      conns.back()->send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
      ASSERT_THAT(conns.back()->readUntil("ok"), HasSubstr("200 OK"));
    }
  }
  EXPECT_TRUE(velmora::testing::eventually([&] { return openDescriptors() <= before; }))
      << openDescriptors() << " descriptors open, " << before << " before";
}

}  // namespace
}  // namespace velmora::http
