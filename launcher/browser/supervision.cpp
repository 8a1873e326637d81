#include "launcher/browser/supervision.h"

namespace velmora::browser {

Supervision::Supervision(SupervisionConfig config, const launcher::PlatformContext& platform, tray::Ui& ui,
                         vpn::VpnChoice& vpnChoice)
    : folders_(std::move(config.folders)),
      processes_(platform.processes),
      inventory_(processes_, folders_, std::move(config.applied)),
      childJob_(platform.jobs),
      starter_(inventory_, childJob_),
      styler_(platform.windows, processes_, platform.clock) {
  config.tunnel.installDir = folders_.installDir;
  tunnel_ = std::make_unique<vpn::Tunnel>(std::move(config.tunnel), inventory_, childJob_, ui, platform.clock,
                                          config.hooks.step);
  config.hooks.startFrameStyler = [this] { styler_.startFrameStyler(); };
  profiles_ = std::make_unique<Profiles>(inventory_, starter_, *tunnel_, vpnChoice, gate_, ui, platform.clock,
                                         std::move(config.hooks));
}

Supervision::~Supervision() {
  profiles_.reset();
  tunnel_.reset();
}

void Supervision::logJobState() { childJob_.logJobState(processes_.selfPid()); }

Status Supervision::initJob() {
  childJob_.initJob();
  return {};
}

Status Supervision::killStale() {
  proc::killStale(inventory_, folders_.installDir);
  return {};
}

void Supervision::startWatchers() {
  tunnel_->startWatchdog();
  profiles_->startLifeguard();
}

}  // namespace velmora::browser
