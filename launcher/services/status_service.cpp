/*
 * Runs an HTTP server whose routes are filled in during start-up: Hub binds the address, registers
 * handlers, runs the extensions by step with the speed dial among them, and serves last. /status
 * and /vpn are answered from the accessors in StatusOptions, called per request, plus the
 * watcher's latest record and the wireproxy.conf probe. Shutdown stops the server before releasing
 * what its handlers use.
 */
#include "launcher/services/status_service.h"

#include <algorithm>

#include "base/log.h"
#include "base/shared_probe.h"
#include "http/reply.h"
#include "launcher/services/guards.h"
#include "launcher/services/speed_dial.h"
#include "launcher/starlink/starlink.h"

namespace velmora::services {
namespace {

// Extensions see this object as ServiceHub while start() runs; the caller gets it as StatusService
// once start() has succeeded.
class Hub final : public StatusService, public ServiceHub {
 public:
  explicit Hub(StatusOptions options)
      : options_(std::move(options)),
        conf_(
            [dir = options_.folders.installDir] {
              // With an error_code a failed lookup counts as "no file" instead of throwing into a
              // request.
              std::error_code ec;
              return std::filesystem::exists(dir / "wireproxy.conf", ec);
            },
            *options_.clock) {}
  // Also runs when start() could not bind, so stop() has to cope with a null server_, an empty
  // owned_ and no watcher_.
  ~Hub() override { stop(); }

  Status start() {
    // Binding comes first, so a busy port returns before a watcher, speed dial or extension has
    // been started.
    auto server = http::Server::listen(options_.settings.statusAddr, options_.server);
    if (!server) {
      logf("status endpoint not started: {}", server.error().message());
      return fail(server.error());
    }
    server_ = std::move(*server);
    router_.handle("/status", statusHandler([this](const http::Request&) { return status(); }));
    router_.handle("/vpn", [this](http::Request& r, http::ResponseWriter& w) {
      if (statusGuard(r, w)) vpn(r, w);
    });
    if (options_.wifi) {
      watcher_ = std::make_unique<starlink::StarlinkWatcher>(
          starlink::watcherConfig(options_.settings, options_.folders.dataDir / "starlink.json"),
          *options_.wifi, *options_.clock);
      watcher_->start();
    }
    // Stable, so extensions that share a step keep the order in which the caller listed them.
    std::stable_sort(options_.extensions.begin(), options_.extensions.end(),
                     [](const auto& a, const auto& b) { return a.step < b.step; });
    bool speedDialDone = false;
    for (auto& ext : options_.extensions) {
      // The first extension at kBooks or later triggers the speed dial. With kMedia, kApps, kBooks
      // and kNearbyRoutes it is built after kApps, and the flag keeps kNearbyRoutes from building
      // it again.
      if (!speedDialDone && ext.step >= StartStep::kBooks) {
        startSpeedDial();
        speedDialDone = true;
      }
      if (auto ok = ext.start(*this); !ok) logf("{} not started: {}", ext.name, ok.error().message());
    }
    // Reached with no extensions, or when all of them belong to steps before kBooks.
    if (!speedDialDone) startSpeedDial();
    server_->serve(std::ref(router_));
    return {};
  }

  http::Router& router() override { return router_; }
  const StatusOptions& options() const override { return options_; }
  void own(std::shared_ptr<void> object) override { owned_.push_back(std::move(object)); }

  std::string address() const override { return server_->address(); }
  const starlink::StarlinkWatcher* starlink() const override { return watcher_.get(); }

  void stop() override {
    if (server_) server_->stop();
    while (!owned_.empty()) owned_.pop_back();
    // status() reads watcher_ without a lock, so it is reset only after the server has been
    // stopped.
    watcher_.reset();
  }
  void join() override {
    if (server_) server_->join();
  }

 private:
  void startSpeedDial() {
    auto dial = std::make_shared<SpeedDial>(options_.folders.dataDir / "speeddial.json");
    router_.handle("/speeddial", [dial](http::Request& r, http::ResponseWriter& w) { dial->serve(r, w); });
    own(dial);
  }

  TunnelStatus tunnel() const { return options_.sources.tunnel ? options_.sources.tunnel() : TunnelStatus{}; }
  bool vpnWanted() const {
    return !options_.folders.portableMode && options_.sources.vpnWanted && options_.sources.vpnWanted();
  }
  // Looked at once a second at most, not on every request of a busy page.
  bool conf() const { return conf_.answer(); }

  // Keys in the order an encoder of a map writes them: sorted.
  OrderedJson status() const {
    // One snapshot serves the whole reply, so "active", "since" and "tunnel" agree with each
    // other.
    TunnelStatus t = tunnel();
    bool running = t.since != 0;
    // The port is probed only while a proxy runs; with since at 0 the accessor is not called.
    bool socks = running && options_.sources.socksOpen && options_.sources.socksOpen();
    // Null without a watcher or before its first record; a record with neither dish nor router is
    // also written as null.
    auto sl = watcher_ ? watcher_->latest() : nullptr;
    auto now = std::chrono::duration_cast<std::chrono::seconds>(options_.clock->wallNow().time_since_epoch());
    return OrderedJson{
        {"active", t.wanted && t.up},
        {"checked", t.checkedAt},
        {"conf", conf()},
        {"now", now.count()},
        {"since", t.since},
        {"socks", socks},
        {"starlink", sl && (sl->Dish || sl->Router) ? starlink::toJson(*sl) : OrderedJson(nullptr)},
        {"tunnel", running},
        {"vpn", vpnWanted()}};
  }

  // "on" exactly "1" or "0" switches; anything else only reads. A choice that could not be
  // stored is a 409 naming the error, beside the state that stays in force.
  void vpn(const http::Request& r, http::ResponseWriter& w) const {
    std::string on = r.queryValue("on");
    // Starts as success, so a plain read, or a switch with no vpnSwitch set, answers 200.
    Status switched;
    if ((on == "1" || on == "0") && options_.sources.vpnSwitch)
      switched = options_.sources.vpnSwitch(on == "1");
    // Read after the switch, so the reply shows the state now in force rather than the one asked
    // for.
    TunnelStatus t = tunnel();
    OrderedJson reply{{"active", t.wanted && t.up}, {"conf", conf()}};
    // Inserted between "conf" and "vpn" to keep the keys sorted.
    if (!switched) reply["error"] = switched.error().message();
    reply["vpn"] = vpnWanted();
    http::replyJson(w, reply, switched ? 200 : 409);
  }

  // Declared before conf_, whose initialiser reads the folder and clock from it.
  StatusOptions options_;
  mutable SharedProbe conf_;
  std::unique_ptr<http::Server> server_;
  http::Router router_;
  std::unique_ptr<starlink::StarlinkWatcher> watcher_;
  std::vector<std::shared_ptr<void>> owned_;
};

}  // namespace

Result<std::unique_ptr<StatusService>> serveStatus(StatusOptions options) {
  auto hub = std::make_unique<Hub>(std::move(options));
  if (auto ok = hub->start(); !ok) return fail(ok.error());
  return std::unique_ptr<StatusService>(std::move(hub));
}

}  // namespace velmora::services
