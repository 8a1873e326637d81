/*
 * TCP over IPv4 with deadlines. Reads, writes and dialling wait in waitReady() first and then make
 * a call that does not block, so a deadline holds even when readiness turns out false. The
 * listener waits without a limit instead, but close() from another thread wakes it through a pipe.
 * Each connection or listener owns its descriptor.
 */
#include "platform/tcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/posix/posix_error.h"

namespace velmora::platform {
namespace {
using Clock = std::chrono::steady_clock;

// Waits until fd is ready for events or the deadline passes.
Status waitReady(int fd, short events, std::optional<Clock::time_point> deadline) {
  // Being interrupted or woken early leads back here, where the time left is worked out afresh, so
  // retries do not extend the deadline.
  for (;;) {
    int timeoutMs = -1;
    if (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) return fail("i/o timeout", ErrorKind::kTimeout);
      // The division cut off the fraction, so 1 ms is added: 2.7 ms left counts as 2 and waits 3,
      // rather than waking just too soon. The cap keeps a distant deadline within an int.
      timeoutMs = static_cast<int>(std::min<long long>(left + 1, 1 << 30));
    }
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, timeoutMs);
    if (r > 0) return {};
    if (r < 0 && errno != EINTR) return fail(posixError("poll", errno));
  }
}

class PosixConn final : public TcpConn {
 public:
  explicit PosixConn(int fd) : fd_(fd) {
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~PosixConn() override { close(); }

  // A point in time, not a span per call: it covers all later reads and writes together until it
  // is set again.
  void setDeadline(Clock::time_point deadline) override { deadline_ = deadline; }

  Result<size_t> read(char* buf, size_t max) override {
    for (;;) {
      if (auto ready = waitReady(fd_, POLLIN, deadline_); !ready) return fail(ready.error());
      // Accepted sockets are blocking and dialled ones are not; MSG_DONTWAIT makes both behave
      // alike. A result of 0 means the peer has closed its side.
      ssize_t n = ::recv(fd_, buf, max, MSG_DONTWAIT);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EAGAIN && errno != EINTR) return fail(posixError("read", errno));
    }
  }

  Status writeAll(std::string_view data) override {
    while (!data.empty()) {
      if (auto ready = waitReady(fd_, POLLOUT, deadline_); !ready) return ready;
      // May take only part of the data; the rest goes out in the next round. MSG_NOSIGNAL turns a
      // closed peer into an error instead of SIGPIPE.
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) {
        data.remove_prefix(static_cast<size_t>(n));
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        return fail(posixError("write", errno));
      }
    }
    return {};
  }

  void close() override {
    if (fd_ >= 0) {
      ::close(fd_);
      // Makes a second close() do nothing, as when the destructor follows an explicit one; the
      // number may belong to another file by then.
      fd_ = -1;
    }
  }

 private:
  int fd_;
  std::optional<Clock::time_point> deadline_;
};

// close() only sets the flag and wakes accept(); the descriptors stay open until destruction, so a
// thread still in accept() never polls a reused number. That thread must have returned before the
// listener is destroyed.
class PosixListener final : public TcpListener {
 public:
  PosixListener(int fd, uint16_t port) : fd_(fd), port_(port) {}
  ~PosixListener() override {
    close();
    ::close(fd_);
    for (int fd : wake_) {
      if (fd >= 0) ::close(fd);
    }
  }

  uint16_t port() const override { return port_; }

  Result<std::unique_ptr<TcpConn>> accept() override {
    for (;;) {
      if (closed_) return fail("listener closed", ErrorKind::kClosed);
      pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      int r = ::poll(p, 2, -1);
      if (r < 0 && errno == EINTR) continue;
      // Checked again after the wait, because the wake-up may have come from close().
      if (closed_) return fail("listener closed", ErrorKind::kClosed);
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) return std::unique_ptr<TcpConn>(std::make_unique<PosixConn>(c));
      // The connection can vanish between poll and accept4. The listening socket is non-blocking,
      // so this returns to the wait instead of hanging.
      if (errno == EAGAIN || errno == EINTR) continue;
      return fail(posixError("accept", errno));
    }
  }

  void close() override {
    // Only the first call writes. The flag is set before the byte, so a woken accept() sees it,
    // and the byte is never read, so it wakes every waiting thread.
    if (closed_.exchange(true)) return;
    char b = 0;
    (void)!::write(wake_[1], &b, 1);
  }

  // Must succeed before accept() is used. Kept out of the constructor so that a failure can be
  // returned.
  bool init() { return ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) == 0; }

 private:
  int fd_;
  uint16_t port_;
  int wake_[2] = {-1, -1};
  std::atomic<bool> closed_{false};
};

Result<sockaddr_in> address(const std::string& host, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) {
    return fail("bad address " + host, ErrorKind::kInvalid);
  }
  return a;
}

}  // namespace

Result<std::unique_ptr<TcpListener>> listenTcp(const std::string& host, uint16_t port) {
  auto a = address(host, port);
  if (!a) return fail(a.error());
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(posixError("socket", errno));
  // Lets a restarted program bind its port again while old connections still linger in TIME_WAIT.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  std::string where = "listen tcp " + host + ":" + std::to_string(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&*a), sizeof *a) != 0 || ::listen(fd, 128) != 0) {
    int err = errno;
    ::close(fd);
    return fail(posixError(where, err));
  }
  // With port 0 the system picks one, so the real number is read back for port().
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
  auto l = std::make_unique<PosixListener>(fd, ntohs(bound.sin_port));
  if (!l->init()) return fail(posixError("pipe", errno));
  return std::unique_ptr<TcpListener>(std::move(l));
}

Result<std::unique_ptr<TcpConn>> dialTcp(const std::string& host, uint16_t port,
                                         std::chrono::milliseconds timeout) {
  auto a = address(host, port);
  if (!a) return fail(a.error());
  std::string where = "dial tcp " + host + ":" + std::to_string(port);
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(posixError("socket", errno));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&*a), sizeof *a) != 0) {
    // On a non-blocking socket EINPROGRESS is the normal answer: the connection is still being
    // made.
    if (errno != EINPROGRESS) {
      int err = errno;
      ::close(fd);
      return fail(posixError(where, err));
    }
    if (auto ready = waitReady(fd, POLLOUT, Clock::now() + timeout); !ready) {
      ::close(fd);
      return failWrap(where, ready.error());
    }
    // A failed connection also makes the socket writable, so readiness alone proves nothing;
    // SO_ERROR holds the outcome, 0 for connected.
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) {
      ::close(fd);
      return fail(posixError(where, err));
    }
  }
  return std::unique_ptr<TcpConn>(std::make_unique<PosixConn>(fd));
}

}  // namespace velmora::platform
