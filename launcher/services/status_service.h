#pragma once
// The status service: the loopback hub on statusAddr that creates the page-facing services,
// registers their routes on one router and serves it, and answers /status and /vpn itself.
//
// Later services join at their start-up step through a StatusExtension, so the sequence
// runs whatever exists, in the fixed order. The core fills StatusOptions and keeps the
// returned StatusService for the life of the process.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/json.h"
#include "base/settings.h"
#include "http/http.h"
#include "launcher/common/folders.h"
#include "platform/wifi.h"

namespace velmora::starlink {
class StarlinkWatcher;
}

namespace velmora::services {

// The tunnel values, as their owner publishes them (atomics, read without locks).
struct TunnelStatus {
  int64_t since = 0;      // tunnelSince: Unix seconds the running proxy started; 0 none
  bool up = false;        // tunnelUp: last verification succeeded
  int64_t checkedAt = 0;  // tunnelCheckedAt: Unix seconds of the last good verification
  bool wanted = false;    // tunnelWanted: the open Secure browser wants the tunnel
};

// What /status and /vpn read and call elsewhere in the launcher. An accessor left empty
// reads as "nothing": no tunnel, port closed, VPN off; the switch does nothing.
struct StatusSources {
  std::function<TunnelStatus()> tunnel;
  std::function<bool()> socksOpen;  // the tunnel's port probe of socksAddr
  std::function<bool()> vpnWanted;  // the stored VPN choice
  // Stores and applies a choice; the error when it could not be stored.
  std::function<Status(bool on)> vpnSwitch;
};

// The start-up steps where later services join, in the order they run. The speed dial
// is built in between kApps and kBooks.
enum class StartStep { kNearby, kMedia, kApps, kBooks, kAppsServer, kUpdater, kRadar, kNearbyRoutes };

class ServiceHub;

struct StatusExtension {
  StartStep step;
  std::string name;  // in the log line when it fails to start
  // Creates the service and registers its routes on hub.router(); an error is logged and
  // the sequence goes on.
  std::function<Status(ServiceHub& hub)> start;
};

struct StatusOptions {
  launcher::Folders folders;
  Settings settings;
  StatusSources sources;
  std::unique_ptr<platform::Wifi> wifi;  // for the Starlink watcher; null: no watcher
  Clock* clock = &systemClock();
  http::ServerOptions server;  // read-header 3 s, write 5 s
  std::vector<StatusExtension> extensions;
};

// What an extension gets while the service starts.
class ServiceHub {
 public:
  virtual ~ServiceHub() = default;
  virtual http::Router& router() = 0;
  virtual const StatusOptions& options() const = 0;
  // Keeps an object alive until the service stops; objects go in reverse order, after the
  // server has stopped, so no handler outlives what it uses.
  virtual void own(std::shared_ptr<void> object) = 0;
};

// A running status service. stop() ends the server, then the services; join() waits.
class StatusService {
 public:
  virtual ~StatusService() = default;
  virtual std::string address() const = 0;
  virtual const starlink::StarlinkWatcher* starlink() const = 0;
  virtual void stop() = 0;
  virtual void join() = 0;
};

// Listens on settings.statusAddr, runs the start-up sequence and serves. When the port
// cannot be bound it logs "status endpoint not started: <error>" and returns the error; the
// launcher runs on without local services.
Result<std::unique_ptr<StatusService>> serveStatus(StatusOptions options);

}  // namespace velmora::services
