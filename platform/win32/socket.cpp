#include "platform/win32/socket.h"

#include <mutex>

#include "platform/win32/win_error.h"

namespace velmora::platform {
namespace {

Status startWinsock() {
  static const int started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0) return fail(winError("WSAStartup", static_cast<unsigned long>(started)));
  return {};
}

bool setBlocking(SOCKET s, bool blocking) {
  u_long nonBlocking = blocking ? 0 : 1;
  return ::ioctlsocket(s, FIONBIO, &nonBlocking) == 0;
}

}  // namespace

Result<Socket> streamSocket() {
  if (auto ok = startWinsock(); !ok) return fail(ok.error());
  Socket s(::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
  if (!s) return fail(lastWsaError("socket"));
  return s;
}

Result<sockaddr_in> ipv4Address(const std::string& host, uint16_t port) {
  if (auto ok = startWinsock(); !ok) return fail(ok.error());
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = ::htons(port);
  if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1)
    return fail("bad address " + host, ErrorKind::kInvalid);
  return a;
}

Result<std::pair<Socket, uint16_t>> listenSocket(const sockaddr_in& address, const std::string& context) {
  auto s = streamSocket();
  if (!s) return fail(s.error());
  BOOL one = TRUE;
  ::setsockopt(s->get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
  if (::bind(s->get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(s->get(), SOMAXCONN) != 0) {
    return fail(lastWsaError(context));
  }
  sockaddr_in bound{};
  int len = sizeof bound;
  ::getsockname(s->get(), reinterpret_cast<sockaddr*>(&bound), &len);
  return std::pair<Socket, uint16_t>(std::move(*s), ::ntohs(bound.sin_port));
}

Result<Socket> connectSocket(const sockaddr_in& address, std::chrono::milliseconds timeout,
                             const std::string& context) {
  auto s = streamSocket();
  if (!s) return fail(s.error());
  setBlocking(s->get(), false);
  if (::connect(s->get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (::WSAGetLastError() != WSAEWOULDBLOCK) return fail(lastWsaError(context));
    // A refused connection shows in the exception set, not as writable.
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s->get(), &writable);
    FD_SET(s->get(), &failed);
    auto ms = std::max<long long>(timeout.count(), 0);
    timeval tv{static_cast<long>(ms / 1000), static_cast<long>(ms % 1000 * 1000)};
    int r = ::select(0, nullptr, &writable, &failed, &tv);
    if (r == 0) return fail(Error::wrap(context, Error("i/o timeout", ErrorKind::kTimeout)));
    if (r < 0) return fail(lastWsaError(context));
    int err = 0;
    int len = sizeof err;
    ::getsockopt(s->get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
    if (FD_ISSET(s->get(), &failed) || err != 0) {
      return fail(winError(context, static_cast<unsigned long>(err != 0 ? err : WSAECONNREFUSED)));
    }
  }
  setBlocking(s->get(), true);
  return std::move(*s);
}

Status waitSocket(SOCKET s, bool write, std::optional<SocketClock::time_point> deadline) {
  for (;;) {
    timeval tv{};
    timeval* wait = nullptr;
    if (deadline) {
      auto left =
          std::chrono::duration_cast<std::chrono::microseconds>(*deadline - SocketClock::now()).count();
      if (left <= 0) return fail("i/o timeout", ErrorKind::kTimeout);
      left = std::min<long long>(left, 1LL << 40);
      tv = {static_cast<long>(left / 1000000), static_cast<long>(left % 1000000)};
      wait = &tv;
    }
    fd_set set, failed;
    FD_ZERO(&set);
    FD_ZERO(&failed);
    FD_SET(s, &set);
    FD_SET(s, &failed);
    int r = ::select(0, write ? nullptr : &set, write ? &set : nullptr, &failed, wait);
    if (r > 0) return {};
    if (r < 0) return fail(lastWsaError("select"));
  }
}

// Under load Wine at times leaves the event unsignalled while a connection waits (seen:
// the next client after two quick ones was never accepted), so the wait is bounded and
// accept is tried again.
constexpr DWORD kAcceptRetry = 200;

SocketAcceptor::SocketAcceptor(Socket listener)
    : listener_(std::move(listener)),
      ready_(::WSACreateEvent()),
      stopped_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  // Makes the listener non-blocking, so a connection that goes away between the wake-up
  // and accept cannot block the loop.
  ::WSAEventSelect(listener_.get(), ready_.get(), FD_ACCEPT);
}

Result<Socket> SocketAcceptor::accept() {
  for (;;) {
    if (stop_.load()) return fail("listener closed", ErrorKind::kClosed);
    Socket c(::accept(listener_.get(), nullptr, nullptr));
    if (c) {
      // The accepted socket inherits the listener's event selection; undo it.
      ::WSAEventSelect(c.get(), nullptr, 0);
      setBlocking(c.get(), true);
      ::SetHandleInformation(reinterpret_cast<HANDLE>(c.get()), HANDLE_FLAG_INHERIT, 0);
      return c;
    }
    int err = ::WSAGetLastError();
    if (err != WSAEWOULDBLOCK) {
      if (stop_.load()) return fail("listener closed", ErrorKind::kClosed);
      return fail(winError("accept", static_cast<unsigned long>(err)));
    }
    HANDLE events[] = {ready_.get(), stopped_.get()};
    DWORD r = ::WaitForMultipleObjects(2, events, FALSE, kAcceptRetry);
    if (r == WAIT_OBJECT_0) ::WSAResetEvent(ready_.get());
    if (r == WAIT_FAILED) return fail(lastWinError("accept"));
  }
}

void SocketAcceptor::stop() {
  stop_.store(true);
  ::SetEvent(stopped_.get());
}

}  // namespace velmora::platform
