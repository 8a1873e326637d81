/*
 * Checks the guards from the outside: a table of requests goes through a test server to one route
 * behind each guard, and the status, body and chosen headers are compared. The status route is
 * built with statusHandler, while the mesh route calls nearbyGuard itself and echoes the method.
 * The host rule is also tested directly, since it needs no server.
 */
#include "launcher/services/guards.h"

#include <gtest/gtest.h>

#include <map>

#include "http/reply.h"
#include "tests/support/test_server.h"

namespace velmora::services {
namespace {

using http::testing::fetch;
using http::testing::TestServer;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Only the scheme in front is compared by the guard; the rest stands for some extension's origin
// and must come back unchanged in the reply.
constexpr const char* kExt = "moz-extension://0b1c2d3e-aaaa-bbbb-cccc-000000000000";

class Guards : public ::testing::Test {
 protected:
  Guards() {
    router_.handle("/status", statusHandler([](const http::Request&) { return OrderedJson{{"x", 1}}; }));
    router_.handle("/mesh", [](http::Request& r, http::ResponseWriter& w) {
      // The route writes only when admitted, because after a refusal the guard has already
      // answered.
      if (nearbyGuard(r, w)) http::replyText(w, 200, "admitted " + r.method);
    });
  }
  http::Router router_;
  // The server is built before the constructor body registers the routes, so it must hold a
  // reference; a copy of the router taken here would have none of them.
  TestServer server_{std::ref(router_)};
};

struct Case {
  const char* name;
  const char* route;
  const char* method;
  Fields headers;
  long status;
  std::string body;
  std::map<std::string, std::string> want;  // response headers that must be present (lower case)
};

TEST_F(Guards, AdmitAndRefuse) {
  // The Host rows use the server's real port, so that only the name in front of it decides the
  // result.
  std::string port = std::to_string(server_.server().port());
  const std::map<std::string, std::string> json = {{"content-type", "application/json"},
                                                   {"cache-control", "no-store"}};
  // An admitted extension gets its own origin back. Vary tells caches that the reply depends on
  // that header.
  const std::map<std::string, std::string> cors = {{"access-control-allow-origin", kExt}, {"vary", "Origin"}};
  Case cases[] = {
      {"local program", "/status", "GET", {{"X-Tassiro", "1"}}, 200, "{\"x\":1}\n", json},
      {"no marker", "/status", "GET", {}, 403, "forbidden\n", {}},
      {"extension without marker", "/status", "GET", {{"Origin", kExt}}, 403, "forbidden\n", {}},
      {"extension with marker",
       "/status",
       "GET",
       {{"Origin", kExt}, {"X-Tassiro", "1"}},
       200,
       "{\"x\":1}\n",
       cors},
      {"web origin",
       "/status",
       "GET",
       {{"Origin", "https://evil.example"}, {"X-Tassiro", "1"}},
       403,
       "forbidden\n",
       {}},
      {"opaque origin", "/status", "GET", {{"Origin", "null"}, {"X-Tassiro", "1"}}, 403, "forbidden\n", {}},
      {"preflight",
       "/status",
       "OPTIONS",
       {{"Origin", kExt}},
       204,
       "",
       {{"access-control-allow-methods", "GET"},
        {"access-control-allow-headers", "X-Tassiro"},
        {"access-control-max-age", "600"},
        {"access-control-allow-origin", kExt}}},
      {"preflight without origin", "/status", "OPTIONS", {}, 403, "forbidden\n", {}},
      {"post to status", "/status", "POST", {{"Origin", kExt}, {"X-Tassiro", "1"}}, 403, "forbidden\n", {}},
      {"marker true", "/status", "GET", {{"X-Tassiro", "true"}}, 403, "forbidden\n", {}},
      {"marker two chars", "/status", "GET", {{"X-Tassiro", "11"}}, 403, "forbidden\n", {}},
      {"rebinding host",
       "/status",
       "GET",
       {{"Host", "evil.example:" + port}, {"X-Tassiro", "1"}},
       403,
       "forbidden\n",
       {}},
      {"host without port",
       "/status",
       "GET",
       {{"Host", "127.0.0.1"}, {"X-Tassiro", "1"}},
       403,
       "forbidden\n",
       {}},
      {"localhost",
       "/status",
       "GET",
       {{"Host", "localhost:" + port}, {"X-Tassiro", "1"}},
       200,
       "{\"x\":1}\n",
       json},
      {"mesh get",
       "/mesh",
       "GET",
       {{"X-Tassiro", "1"}},
       200,
       "admitted GET\n",
       {{"cache-control", "no-store"}}},
      {"mesh post", "/mesh", "POST", {{"Origin", kExt}, {"X-Tassiro", "1"}}, 200, "admitted POST\n", cors},
      {"mesh put", "/mesh", "PUT", {{"X-Tassiro", "1"}}, 403, "forbidden\n", {}},
      {"mesh preflight",
       "/mesh",
       "OPTIONS",
       {{"Origin", kExt}},
       204,
       "",
       {{"access-control-allow-methods", "GET, POST"},
        {"access-control-allow-headers", "X-Tassiro, X-QV-Me, Content-Type"},
        {"access-control-max-age", "600"}}},
      {"mesh rebinding host",
       "/mesh",
       "POST",
       {{"Host", "attacker.test:" + port}, {"X-Tassiro", "1"}},
       403,
       "forbidden\n",
       {}},
      {"mesh web origin",
       "/mesh",
       "POST",
       {{"Origin", "http://127.0.0.1:8080"}, {"X-Tassiro", "1"}},
       403,
       "forbidden\n",
       {}},
  };
  for (const auto& c : cases) {
    // Adds the row's name to each failure below, which would otherwise show only the values.
    SCOPED_TRACE(c.name);
    auto r = fetch(server_.url(c.route), c.method, c.headers);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    // Only the listed headers are compared; further ones in the reply do not fail the row.
    for (const auto& [k, v] : c.want) EXPECT_EQ(r.header(k), v) << k;
  }
}

TEST(LoopbackHost, OnlyTheTwoLoopbackNamesWithAPort) {
  EXPECT_TRUE(loopbackHost("127.0.0.1:25345"));
  EXPECT_TRUE(loopbackHost("localhost:1"));
  EXPECT_FALSE(loopbackHost("localhost"));
  EXPECT_FALSE(loopbackHost("[::1]:25345"));
  EXPECT_FALSE(loopbackHost("127.0.0.2:25345"));
  EXPECT_FALSE(loopbackHost("LOCALHOST.evil:25345"));
  EXPECT_FALSE(loopbackHost(""));
}

}  // namespace
}  // namespace velmora::services
