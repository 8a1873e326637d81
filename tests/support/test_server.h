#pragma once
// Test helpers: a server on an ephemeral loopback port, a one-call client and a raw
// connection.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/http_client.h"
#include "http/http.h"
#include "platform/tcp.h"

namespace velmora::http::testing {

// Serves handler on 127.0.0.1 with a system-chosen port until destroyed.
class TestServer {
 public:
  explicit TestServer(Handler handler, ServerOptions options = {}) {
    auto s = Server::listen("127.0.0.1:0", options);
    if (!s) throw std::runtime_error(s.error().message());
    server_ = std::move(*s);
    server_->serve(std::move(handler));
  }
  Server& server() { return *server_; }
  std::string url(std::string_view target) const {
    return "http://" + server_->address() + std::string(target);
  }

 private:
  std::unique_ptr<Server> server_;
};

inline HttpResponse fetch(const std::string& url, std::string method = "GET",
                          std::vector<std::pair<std::string, std::string>> headers = {},
                          std::string body = {}) {
  HttpRequest r;
  r.url = url;
  r.method = std::move(method);
  r.headers = std::move(headers);
  r.body = std::move(body);
  r.timeout = std::chrono::seconds(10);
  auto resp = httpFetch(r);
  if (!resp) ADD_FAILURE() << url << ": " << resp.error().message();
  return resp ? *resp : HttpResponse{};
}

// A raw connection, for what a library client hides: keep-alive, 100 Continue, slow peers.
struct RawClient {
  explicit RawClient(uint16_t port) {
    auto c = platform::dialTcp("127.0.0.1", port, std::chrono::seconds(2));
    if (!c) throw std::runtime_error(c.error().message());
    conn = std::move(*c);
    conn->setDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(10));
  }
  void send(std::string_view s) { ASSERT_TRUE(conn->writeAll(s)); }
  // Reads until text contains needle or the stream ends.
  std::string readUntil(std::string_view needle) {
    while (got.find(needle) == std::string::npos) {
      char buf[4096];
      auto n = conn->read(buf, sizeof buf);
      if (!n || *n == 0) break;
      got.append(buf, *n);
    }
    return got;
  }
  bool closedByPeer() {
    char buf[4096];
    for (;;) {
      auto n = conn->read(buf, sizeof buf);
      if (!n) return n.error().kind() != ErrorKind::kTimeout;
      if (*n == 0) return true;
    }
  }
  std::unique_ptr<platform::TcpConn> conn;
  std::string got;
};

}  // namespace velmora::http::testing
