#pragma once
// Winsock pieces shared by plain TCP and the simulated radio's loopback transport: an owned
// socket, waits with a deadline, an accept another thread can end, and a dial with a
// time-out. Sockets are made non-inheritable, so no child keeps our ports.

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "base/error.h"
#include "platform/win32/handle.h"
#include "platform/win32/win_api.h"

namespace velmora::platform {

using SocketClock = std::chrono::steady_clock;

class Socket {
 public:
  Socket() = default;
  explicit Socket(SOCKET s) : s_(s) {}
  ~Socket() { reset(); }
  Socket(Socket&& other) noexcept : s_(std::exchange(other.s_, INVALID_SOCKET)) {}
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      reset();
      s_ = std::exchange(other.s_, INVALID_SOCKET);
    }
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  SOCKET get() const { return s_; }
  explicit operator bool() const { return s_ != INVALID_SOCKET; }
  void reset() {
    if (s_ != INVALID_SOCKET) ::closesocket(s_);
    s_ = INVALID_SOCKET;
  }

 private:
  SOCKET s_ = INVALID_SOCKET;
};

// A blocking IPv4 stream socket; Winsock is started on first use.
Result<Socket> streamSocket();

// "127.0.0.1" and port as a socket address; kInvalid for anything but a literal address.
Result<sockaddr_in> ipv4Address(const std::string& host, uint16_t port);

// Bound with exclusive use of the address, so no other program can take the port over,
// and listening. The port the system chose is in the result's second.
Result<std::pair<Socket, uint16_t>> listenSocket(const sockaddr_in& address, const std::string& context);

// Connects within timeout; the socket is blocking again afterwards.
Result<Socket> connectSocket(const sockaddr_in& address, std::chrono::milliseconds timeout,
                             const std::string& context);

// Waits until s can be read (or written) or the deadline passes (kTimeout).
Status waitSocket(SOCKET s, bool write, std::optional<SocketClock::time_point> deadline);

// Accepts on a listening socket until stop() is called from another thread, after which
// accept fails with kClosed.
class SocketAcceptor {
 public:
  explicit SocketAcceptor(Socket listener);
  SocketAcceptor(const SocketAcceptor&) = delete;
  SocketAcceptor& operator=(const SocketAcceptor&) = delete;
  // The next connection, blocking. Failures that leave the listener usable are kTemporary.
  Result<Socket> accept();
  void stop();

 private:
  Socket listener_;
  UniqueHandle ready_;    // signalled by Winsock for a waiting connection
  UniqueHandle stopped_;  // signalled by stop()
  std::atomic<bool> stop_{false};
};

}  // namespace velmora::platform
