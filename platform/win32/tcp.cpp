#include "platform/tcp.h"

#include <algorithm>

#include "platform/win32/socket.h"
#include "platform/win32/win_error.h"

namespace velmora::platform {
namespace {

class WinConn final : public TcpConn {
 public:
  explicit WinConn(Socket s) : s_(std::move(s)) {
    BOOL one = TRUE;
    ::setsockopt(s_.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  }

  void setDeadline(SocketClock::time_point deadline) override { deadline_ = deadline; }

  Result<size_t> read(char* buf, size_t max) override {
    if (!s_) return fail("read: connection closed", ErrorKind::kClosed);
    if (auto ready = waitSocket(s_.get(), false, deadline_); !ready) return fail(ready.error());
    int n = ::recv(s_.get(), buf, static_cast<int>(std::min<size_t>(max, 1 << 30)), 0);
    if (n < 0) return fail(lastWsaError("read"));
    return static_cast<size_t>(n);
  }

  Status writeAll(std::string_view data) override {
    if (!s_) return fail("write: connection closed", ErrorKind::kClosed);
    while (!data.empty()) {
      if (auto ready = waitSocket(s_.get(), true, deadline_); !ready) return ready;
      int n = ::send(s_.get(), data.data(), static_cast<int>(std::min<size_t>(data.size(), 1 << 20)), 0);
      if (n < 0) return fail(lastWsaError("write"));
      data.remove_prefix(static_cast<size_t>(n));
    }
    return {};
  }

  void close() override { s_.reset(); }

 private:
  Socket s_;
  std::optional<SocketClock::time_point> deadline_;
};

class WinListener final : public TcpListener {
 public:
  WinListener(Socket s, uint16_t port) : acceptor_(std::move(s)), port_(port) {}
  uint16_t port() const override { return port_; }

  Result<std::unique_ptr<TcpConn>> accept() override {
    auto c = acceptor_.accept();
    if (!c) return fail(c.error());
    return std::unique_ptr<TcpConn>(std::make_unique<WinConn>(std::move(*c)));
  }

  void close() override { acceptor_.stop(); }

 private:
  SocketAcceptor acceptor_;
  uint16_t port_;
};

std::string endpoint(const std::string& host, uint16_t port) { return host + ":" + std::to_string(port); }

}  // namespace

Result<std::unique_ptr<TcpListener>> listenTcp(const std::string& host, uint16_t port) {
  auto a = ipv4Address(host, port);
  if (!a) return fail(a.error());
  auto l = listenSocket(*a, "listen tcp " + endpoint(host, port));
  if (!l) return fail(l.error());
  return std::unique_ptr<TcpListener>(std::make_unique<WinListener>(std::move(l->first), l->second));
}

Result<std::unique_ptr<TcpConn>> dialTcp(const std::string& host, uint16_t port,
                                         std::chrono::milliseconds timeout) {
  auto a = ipv4Address(host, port);
  if (!a) return fail(a.error());
  auto s = connectSocket(*a, timeout, "dial tcp " + endpoint(host, port));
  if (!s) return fail(s.error());
  return std::unique_ptr<TcpConn>(std::make_unique<WinConn>(std::move(*s)));
}

}  // namespace velmora::platform
