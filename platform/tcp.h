#pragma once
// Plain TCP on loopback for the small line protocols (hand-off, probes). The HTTP services
// use their own server layer.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velmora::platform {

class TcpConn {
 public:
  virtual ~TcpConn() = default;
  // Reads and writes fail with kTimeout once the deadline has passed.
  virtual void setDeadline(std::chrono::steady_clock::time_point deadline) = 0;
  // Up to max bytes; 0 at end of stream.
  virtual Result<size_t> read(char* buf, size_t max) = 0;
  virtual Status writeAll(std::string_view data) = 0;
  virtual void close() = 0;
};

class TcpListener {
 public:
  virtual ~TcpListener() = default;
  virtual uint16_t port() const = 0;
  // Blocks for the next connection. A failure of kind kTemporary (too many open files, an
  // aborted connection) leaves the listener usable; kClosed means close() was called.
  virtual Result<std::unique_ptr<TcpConn>> accept() = 0;
  // Ends a blocked accept from another thread.
  virtual void close() = 0;
};

// host is a literal address ("127.0.0.1"); port 0 lets the system choose.
Result<std::unique_ptr<TcpListener>> listenTcp(const std::string& host, uint16_t port);
Result<std::unique_ptr<TcpConn>> dialTcp(const std::string& host, uint16_t port,
                                         std::chrono::milliseconds timeout);

// Reads up to and including "\n", at most maxBytes; a read error or end of stream leaves
// the line as read so far, and the error is returned beside it.
struct LineRead {
  std::string line;
  std::optional<Error> error;
};
LineRead readLine(TcpConn& conn, size_t maxBytes);

}  // namespace velmora::platform
