#pragma once
// Single-instance hand-off: the primary launcher listens on a loopback port named in a
// port file with a fresh token; a second launch passes its request there and exits.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "base/error.h"
#include "base/one_shot.h"
#include "base/tasks.h"
#include "launcher/request.h"
#include "platform/tcp.h"

namespace velmora::launcher {

inline constexpr size_t kMaxHandoffLine = 64 * 1024;
inline constexpr const char* kPortFileName = "kaivitaja.port";

// The listener of the primary launcher. Requests are acknowledged at once and carried out
// once the tray is ready. Thread-safe; the destructor stops accepting and joins.
class HandoffListener {
 public:
  using Handler = std::function<void(const Request&)>;
  HandoffListener(std::filesystem::path dataDir, OneShot& trayReady, Handler handle);
  ~HandoffListener();

  // Binds, writes the port file and starts accepting in the background. On failure logs
  // "IPC: " and the error, and the launcher runs without hand-off.
  Status start();
  void stop();

 private:
  void acceptLoop(std::stop_token stop);
  void serve(std::unique_ptr<platform::TcpConn> conn, std::stop_token stop);

  const std::filesystem::path dataDir_;
  OneShot& trayReady_;
  const Handler handle_;
  std::string token_;
  std::unique_ptr<platform::TcpListener> listener_;
  TaskGroup connections_;
  std::jthread acceptor_;
};

// The port file's "<port> <token>"; port 0 when it names none.
struct PortFile {
  uint16_t port = 0;
  std::string token;
};
PortFile parsePortFile(std::string_view text);

// One hand-off attempt; success once the primary answered "ok".
Status sendToPrimary(const std::filesystem::path& dataDir, const Request& request);

}  // namespace velmora::launcher
