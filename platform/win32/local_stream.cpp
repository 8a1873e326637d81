#include "platform/local_stream.h"

#include <algorithm>
#include <atomic>
#include <charconv>

#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "platform/atomic_write.h"
#include "platform/win32/socket.h"
#include "platform/win32/win_error.h"

// Wine has no AF_UNIX sockets, so the file at a path holds the port of a listener on
// 127.0.0.1 instead of being the socket itself.
namespace velmora::platform {
namespace fs = std::filesystem;
namespace {

constexpr size_t kMaxRead = 1 << 20;
constexpr size_t kMaxSend = 1 << 16;
constexpr auto kDialTimeout = std::chrono::seconds(2);
constexpr auto kCloseCheck = std::chrono::milliseconds(50);

class SocketStream final : public Stream {
 public:
  explicit SocketStream(Socket s) : s_(std::move(s)) {}

  Result<size_t> read(std::span<char> buf) override {
    if (buf.empty()) return size_t{0};
    // Winsock does not end a blocked recv when another thread shuts the socket down, so
    // the wait looks at close() between short sleeps.
    for (;;) {
      if (closed_.load()) return size_t{0};
      auto ready = waitSocket(s_.get(), false, SocketClock::now() + kCloseCheck);
      if (ready) break;
      if (ready.error().kind() != ErrorKind::kTimeout) return fail(ready.error());
    }
    int n = ::recv(s_.get(), buf.data(), static_cast<int>(std::min(buf.size(), kMaxRead)), 0);
    if (n < 0) {
      // A shut-down socket reads as the end of the stream, as on POSIX.
      if (closed_.load()) return size_t{0};
      return fail(lastWsaError("recv"));
    }
    return static_cast<size_t>(n);
  }

  Status write(std::string_view data) override {
    while (!data.empty()) {
      int n = ::send(s_.get(), data.data(), static_cast<int>(std::min(data.size(), kMaxSend)), 0);
      if (n < 0 && ::WSAGetLastError() == WSAETIMEDOUT) {
        return fail(Error("send: write deadline passed", ErrorKind::kTimeout));
      }
      if (n <= 0) return fail(n < 0 ? lastWsaError("send") : winError("send", WSAECONNRESET));
      data.remove_prefix(static_cast<size_t>(n));
    }
    return {};
  }

  // SO_SNDTIMEO: a send that stays blocked that long fails as a timeout.
  void setWriteTimeout(std::chrono::milliseconds timeout) override {
    auto ms = static_cast<DWORD>(std::clamp<long long>(timeout.count(), 0, 0x7fffffff));
    ::setsockopt(s_.get(), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
  }

  // Ends a read blocked in another thread; the socket itself goes with the object.
  void close() override {
    if (!closed_.exchange(true)) ::shutdown(s_.get(), SD_BOTH);
  }

 private:
  Socket s_;
  std::atomic<bool> closed_{false};
};

// The first size bytes a dialler sends, within two seconds.
Result<std::string> readPreamble(SOCKET s, size_t size) {
  DWORD ms = 2000;
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
  std::string buf(size, '\0');
  size_t got = 0;
  while (got < size) {
    int n = ::recv(s, buf.data() + got, static_cast<int>(size - got), 0);
    if (n <= 0) return fail("sim: no preamble");
    got += static_cast<size_t>(n);
  }
  ms = 0;
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
  return buf;
}

class LoopbackAcceptor final : public BtAcceptor {
 public:
  LoopbackAcceptor(Socket listener, size_t preambleSize, PreambleFn preamble)
      : acceptor_(std::move(listener)), preambleSize_(preambleSize), preamble_(std::move(preamble)) {}

  // Connections whose preamble does not give an address are closed and skipped.
  Result<BtAccepted> accept() override {
    for (;;) {
      auto c = acceptor_.accept();
      if (!c) {
        if (c.error().kind() == ErrorKind::kClosed)
          return fail(Error("accept: listener closed", ErrorKind::kClosed));
        if (c.error().kind() == ErrorKind::kTemporary) continue;
        return fail(c.error());
      }
      auto bytes = readPreamble(c->get(), preambleSize_);
      auto address = bytes ? preamble_(*bytes) : Result<std::string>(fail(bytes.error()));
      if (!address) continue;
      return BtAccepted{std::make_shared<SocketStream>(std::move(*c)), std::move(*address)};
    }
  }

  void stop() override { acceptor_.stop(); }

 private:
  SocketAcceptor acceptor_;
  size_t preambleSize_;
  PreambleFn preamble_;
};

Error dialError(unsigned long code) {
  Error cause = winError("connect", code);
  return Error(cause.message() + " (errno " + std::to_string(code) + ")", cause.kind(),
               static_cast<int>(code));
}

// A connection to the listener whose port the file at path names.
Result<Socket> connectTo(const fs::path& path) {
  auto text = readFile(path, 64);
  if (!text)
    return fail(
        dialError(text.error().kind() == ErrorKind::kNotFound ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_DATA));
  std::string_view digits = trimSpace(*text);
  uint16_t port = 0;
  auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (err != std::errc() || end != digits.data() + digits.size() || port == 0)
    return fail(dialError(ERROR_INVALID_DATA));
  auto address = ipv4Address("127.0.0.1", port);
  if (!address) return fail(address.error());
  auto s = connectSocket(*address, kDialTimeout, "connect");
  if (!s)
    return fail(
        dialError(static_cast<unsigned long>(s.error().cause() ? s.error().cause()->systemCode() : 0)));
  return s;
}

}  // namespace

Result<std::shared_ptr<Stream>> dialLocal(const fs::path& path) {
  auto s = connectTo(path);
  if (!s) return fail(s.error());
  return std::shared_ptr<Stream>(std::make_shared<SocketStream>(std::move(*s)));
}

Result<std::unique_ptr<BtAcceptor>> listenLocal(const fs::path& path, size_t preambleSize,
                                                PreambleFn preamble) {
  std::string name = pathToUtf8(path);
  if (auto live = connectTo(path)) {
    return fail(Error::wrap(name, Error("address already in use", ErrorKind::kBusy, WSAEADDRINUSE)));
  }
  auto address = ipv4Address("127.0.0.1", 0);
  if (!address) return fail(address.error());
  auto listener = listenSocket(*address, name);
  if (!listener) return fail(listener.error());
  // A file left by a process that ended is replaced.
  auto written = writeFileAtomic(path, std::to_string(listener->second), AtomicWrite{.skipWhenSame = false});
  if (!written) return fail(written.error());
  return std::unique_ptr<BtAcceptor>(
      std::make_unique<LoopbackAcceptor>(std::move(listener->first), preambleSize, std::move(preamble)));
}

bool localListenerAt(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace velmora::platform
