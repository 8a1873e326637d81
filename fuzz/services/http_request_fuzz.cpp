// A raw request as a page or any local program may send it, through the server's own
// handling around the parser: framing (Content-Length, chunked, Transfer-Encoding), header
// limits, the body reader and keep-alive, then the services' loopback-host guard. The
// server answers with a status line or closes, and goes on serving.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "http/http.h"
#include "http/reply.h"
#include "launcher/services/guards.h"
#include "tests/support/os_helpers.h"

namespace {
using namespace velmora;
using namespace std::chrono_literals;

void handle(http::Request& r, http::ResponseWriter& w) {
  if (!services::nearbyGuard(r, w)) return;
  auto body = http::readBody(r, 64 * 1024);
  if (!body) return http::badRequest(w);
  http::replyJson(w, Json{{"path", r.path}, {"a", r.queryValue("a")}, {"size", body->size()}});
}

uint16_t serverPort() {
  static std::unique_ptr<http::Server> server = [] {
    http::ServerOptions options;
    options.readHeaderTimeout = 1s;
    options.idleTimeout = 1s;
    auto s = http::Server::listen("127.0.0.1:0", options);
    if (!s) __builtin_trap();
    (*s)->serve(handle);
    return std::move(*s);
  }();
  return server->port();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)services::loopbackHost(input);
  std::string got = testing::exchangeOnLoopback(serverPort(), input, 5s);
  // Either nothing (a request cut short) or a status line first.
  if (!testing::startsLikeHttpReply(got)) __builtin_trap();
  // Whatever came before, the next client is served. The fuzzer's timer signal may cut one
  // exchange short; a server that stopped serving fails every try.
  std::string next;
  for (int i = 0; i < 3 && !next.starts_with("HTTP/1.1 200 "); i++) {
    next = testing::exchangeOnLoopback(
        serverPort(), "GET /x?a=1 HTTP/1.1\r\nHost: 127.0.0.1:1\r\nX-Tassiro: 1\r\nConnection: close\r\n\r\n",
        5s);
  }
  if (!next.starts_with("HTTP/1.1 200 ")) {
    std::fprintf(stderr, "after that input the next request got: %s\n", next.c_str());
    __builtin_trap();
  }
  return 0;
}
