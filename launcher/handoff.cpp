/*
 * Passes a request from a second launch to the running one over loopback TCP. The listener
 * publishes its port and a fresh token in a file; the sender reads that file, connects and writes
 * three lines: token, mode and argument. Each connection is served as its own task, which checks
 * the token, answers "ok" and then waits for the tray before it calls the handler. The token and
 * listener are set before the accept thread starts, so that thread reads them without a lock.
 */
#include "launcher/handoff.h"

#include <charconv>

#include "base/crypto.h"
#include "base/file.h"
#include "base/format.h"
#include "base/log.h"
#include "base/strings.h"
#include "platform/atomic_write.h"

namespace velmora::launcher {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

HandoffListener::HandoffListener(fs::path dataDir, OneShot& trayReady, Handler handle)
    : dataDir_(std::move(dataDir)), trayReady_(trayReady), handle_(std::move(handle)) {}

HandoffListener::~HandoffListener() { stop(); }

Status HandoffListener::start() {
  // Port 0 lets the system pick a free port, which is why the port has to be published in a file.
  auto listener = platform::listenTcp("127.0.0.1", 0);
  if (!listener) {
    logf("IPC: {}", listener.error().message());
    return fail(listener.error());
  }
  listener_ = std::move(*listener);
  token_ = crypto::randomHex(16);
  std::string content = std::to_string(listener_->port()) + " " + token_;
  auto written = writeFileAtomic(
      dataDir_ / kPortFileName, content,
      {.mode = fs::perms::owner_read | fs::perms::owner_write, .skipWhenSame = false, .durable = false});
  if (!written) {
    logf("IPC: {}", written.error().message());
    return fail(written.error());
  }
  // Started last: a client that reads the new file can already connect, since the socket is bound
  // and listening.
  acceptor_ = std::jthread([this](std::stop_token stop) { acceptLoop(stop); });
  return {};
}

void HandoffListener::stop() {
  // The order matters. Closing the listener ends a pending accept, joining the acceptor makes sure
  // no further connection is spawned, and then the running connections can be stopped as a
  // complete set.
  if (listener_) listener_->close();
  if (acceptor_.joinable()) {
    acceptor_.request_stop();
    acceptor_.join();
  }
  connections_.stopAndJoin();
}

void HandoffListener::acceptLoop(std::stop_token stop) {
  auto backoff = 5ms;
  while (!stop.stop_requested()) {
    auto conn = listener_->accept();
    if (!conn) {
      if (conn.error().kind() != ErrorKind::kTemporary) return;
      // Out of descriptors or an aborted connection: wait a little and go on accepting.
      logf("IPC: accept: {}; retrying in {}", conn.error().message(), formatDuration(backoff));
      std::this_thread::sleep_for(backoff);
      // Waits grow 5, 10, 20 ms and so on up to 640, then stay at 1000; a successful accept resets
      // them to 5.
      backoff = std::min(backoff * 2, std::chrono::milliseconds(1000));
      continue;
    }
    backoff = 5ms;
    // A lambda holding a unique_ptr cannot be copied; the shared_ptr around it makes the task
    // copyable.
    auto shared = std::make_shared<std::unique_ptr<platform::TcpConn>>(std::move(*conn));
    connections_.spawn([this, shared](std::stop_token s) { serve(std::move(*shared), s); });
  }
}

void HandoffListener::serve(std::unique_ptr<platform::TcpConn> conn, std::stop_token stop) {
  // One deadline covers all three lines, so a silent client cannot hold the task for longer by
  // sending slowly.
  conn->setDeadline(std::chrono::steady_clock::now() + 5s);
  std::string lines[3];
  for (auto& line : lines) {
    auto r = platform::readLine(*conn, kMaxHandoffLine);
    // A line at the cap is refused whole rather than handled cut short.
    if (r.error && r.error->kind() == ErrorKind::kInvalid) return;
    line = std::move(r.line);
  }
  if (trimSpace(lines[0]) != token_ || token_.empty()) return;
  (void)conn->writeAll("ok\n");
  // The sender already has its "ok" and may exit; this wait ends early when stop() is called, and
  // the request is then dropped.
  if (!trayReady_.wait(stop)) return;
  handle_(Request{std::string(trimSpace(lines[1])), std::string(trimSpace(lines[2]))});
}

// "49152 ab12" gives port 49152 and token "ab12". Text without a blank gives port 0 and no token;
// "70000 ab12" is out of range, so the port stays 0 while the token is kept.
PortFile parsePortFile(std::string_view text) {
  PortFile out;
  auto blank = text.find(' ');
  if (blank == std::string_view::npos) return out;
  unsigned port = 0;
  std::from_chars(text.data(), text.data() + blank, port);
  if (port <= 65535) out.port = static_cast<uint16_t>(port);
  out.token = std::string(trimSpace(text.substr(blank + 1)));
  return out;
}

Status sendToPrimary(const fs::path& dataDir, const Request& request) {
  auto content = readFile(dataDir / kPortFileName, 4096);
  if (!content) return fail(content.error());
  PortFile portFile = parsePortFile(*content);
  auto conn = platform::dialTcp("127.0.0.1", portFile.port, 2s);
  if (!conn) return fail(conn.error());
  (*conn)->setDeadline(std::chrono::steady_clock::now() + 5s);
  std::string message =
      portFile.token + "\n" + request.mode + "\n" + replaceAll(request.arg, "\n", "") + "\n";
  if (auto sent = (*conn)->writeAll(message); !sent) return sent;
  auto answer = platform::readLine(**conn, 64);
  if (answer.error || trimSpace(answer.line) != "ok") return fail("no response");
  return {};
}

}  // namespace velmora::launcher
