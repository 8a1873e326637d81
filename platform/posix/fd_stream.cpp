/*
 * Moves bytes over a connected socket and takes new connections from a listening one. FdAcceptor
 * polls the listener together with an eventfd, accepts, asks the address function for the peer's
 * address, and hands the descriptor to an FdStream, which then owns it. Calls blocked in another
 * thread are ended by shutdown or the eventfd, while each object's own descriptors are released
 * only in its destructor, so the object must outlive those calls.
 */
#include "platform/posix/fd_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace velmora::platform {
namespace {

constexpr size_t kMaxRead = 1 << 20;
constexpr size_t kMaxSend = 1 << 16;

}  // namespace

FdStream::~FdStream() { ::close(fd_); }

Result<size_t> FdStream::read(std::span<char> buf) {
  if (buf.empty()) return size_t{0};
  for (;;) {
    ssize_t n = ::recv(fd_, buf.data(), std::min(buf.size(), kMaxRead), 0);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return fail(posixError("recv", errno));
  }
}

Status FdStream::write(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd_, data.data(), std::min(data.size(), kMaxSend), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // An expired send timeout arrives as EAGAIN. It bounds one send, not the whole write, and
    // pieces sent earlier are already out.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      return fail(Error("send: write deadline passed", ErrorKind::kTimeout));
    if (n <= 0) return fail(posixError("send", n < 0 ? errno : EPIPE));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

void FdStream::setWriteTimeout(std::chrono::milliseconds timeout) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
  // 1500 ms becomes 1 s and 500000 us, as the microsecond field must stay below a million.
  timeval tv{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

void FdStream::close() {
  if (!closed_.exchange(true)) ::shutdown(fd_, SHUT_RDWR);
}

FdAcceptor::FdAcceptor(int fd, PeerAddressFn peerAddress)
    : fd_(fd), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), peerAddress_(std::move(peerAddress)) {
  // Non-blocking, so a connection that goes away between poll and accept cannot block the loop.
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

FdAcceptor::~FdAcceptor() {
  ::close(fd_);
  if (wake_ >= 0) ::close(wake_);
}

Result<BtAccepted> FdAcceptor::accept() {
  while (!stopped_.load()) {
    pollfd fds[] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (::poll(fds, wake_ >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      return fail(posixError("poll", errno));
    }
    if (stopped_.load()) break;
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    int c = ::accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (c < 0) {
      // None of these harms the listener, so the loop goes back to poll for the next connection.
      if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return fail(posixError("accept", errno));
    }
    auto address = peerAddress_(c, peer);
    if (!address) {
      ::close(c);
      continue;
    }
    return BtAccepted{std::make_shared<FdStream>(c), std::move(*address)};
  }
  return fail(Error("accept: listener closed", ErrorKind::kClosed));
}

void FdAcceptor::stop() {
  // The flag is set before the signal, so an accept() woken by it finds the flag set and leaves
  // its loop.
  stopped_.store(true);
  if (wake_ >= 0) {
    uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
  }
  ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace velmora::platform

namespace velmora::platform {
Error connectError(int err) {
  Error cause = posixError("connect", err);
  return Error(cause.message() + " (errno " + std::to_string(err) + ")", cause.kind(), err);
}
}  // namespace velmora::platform
