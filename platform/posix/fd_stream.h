#pragma once
// Connected sockets as Streams and listening sockets as BtAcceptors, for the POSIX
// Bluetooth backends (RFCOMM and the simulated radio's Unix sockets).

#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/bt_listeners.h"
#include "platform/posix/posix_error.h"

namespace velmora::platform {

class FdStream final : public Stream {
 public:
  explicit FdStream(int fd) : fd_(fd) {}
  ~FdStream() override;
  FdStream(const FdStream&) = delete;
  FdStream& operator=(const FdStream&) = delete;
  // One recv of at most 1 MiB.
  Result<size_t> read(std::span<char> buf) override;
  // Sends in pieces of at most 64 KiB until all is sent.
  Status write(std::string_view data) override;
  // Shuts the socket down once, which ends a read blocked in another thread; the
  // descriptor itself is released by the destructor, so it is never reused under a reader.
  void close() override;
  // SO_SNDTIMEO: a send that stays blocked that long fails as a timeout.
  void setWriteTimeout(std::chrono::milliseconds timeout) override;
  int fd() const { return fd_; }

 private:
  const int fd_;
  std::atomic<bool> closed_{false};
};

// The peer's address for a new connection, from its socket address or its first bytes.
using PeerAddressFn = std::function<Result<std::string>(int fd, const sockaddr_storage& peer)>;

class FdAcceptor final : public BtAcceptor {
 public:
  FdAcceptor(int fd, PeerAddressFn peerAddress);
  ~FdAcceptor() override;
  FdAcceptor(const FdAcceptor&) = delete;
  FdAcceptor& operator=(const FdAcceptor&) = delete;
  // Connections whose peer address cannot be told are closed and skipped.
  Result<BtAccepted> accept() override;
  void stop() override;

 private:
  const int fd_;
  // stop() signals it: shutting an RFCOMM listener down does not wake a blocked accept.
  const int wake_;
  PeerAddressFn peerAddress_;
  std::atomic<bool> stopped_{false};
};

}  // namespace velmora::platform

namespace velmora::platform {
// A failed dial: "connect: <reason> (errno <n>)".
Error connectError(int err);
}  // namespace velmora::platform
