/*
 * Answers HTTP requests on a loopback port with a settable body and status, one connection at a
 * time on its own thread, until the destructor stops it.
 */
#include "tests/ip_echo/ip_echo.h"

#include <fmt/format.h>

#include <stdexcept>

namespace velmora::testing {

IpEcho::IpEcho(std::string body, int status) : body_(std::move(body)), status_(status) {
  // Port 0 lets the system choose a free port, which url() then reports.
  auto l = platform::listenTcp("127.0.0.1", 0);
  if (!l) throw std::runtime_error("ip echo: " + l.error().message());
  listener_ = std::move(*l);
  port_ = listener_->port();
  thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
}

IpEcho::~IpEcho() {
  thread_.request_stop();
  // With the listener closed, accept reports kClosed and serve() returns, letting the jthread
  // join.
  listener_->close();
}

void IpEcho::answer(std::string body, int status) {
  MutexLock lock(mu_);
  body_ = std::move(body);
  status_ = status;
}

std::string IpEcho::url() const { return fmt::format("http://127.0.0.1:{}/ip", port_); }

void IpEcho::serve(std::stop_token stop) {
  while (!stop.stop_requested()) {
    auto conn = listener_->accept();
    if (!conn) {
      if (conn.error().kind() == ErrorKind::kClosed) return;
      continue;
    }
    (*conn)->setDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(5));
    std::string request;
    char buf[4096];
    // Reads up to the blank line that ends the headers; a failed read or end of stream also stops
    // it.
    while (request.find("\r\n\r\n") == std::string::npos) {
      auto n = (*conn)->read(buf, sizeof buf);
      if (!n || *n == 0) break;
      request.append(buf, *n);
    }
    ++requests_;
    std::string body;
    int status = 0;
    {
      // Copied out so that a slow client cannot hold up answer().
      MutexLock lock(mu_);
      body = body_;
      status = status_;
    }
    (void)(*conn)->writeAll(fmt::format(
        "HTTP/1.1 {} Echo\r\nContent-Type: text/plain\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
        status, body.size(), body));
    (*conn)->close();
  }
}

}  // namespace velmora::testing
