#include "launcher/browser/supervision.h"

namespace velmora::browser {

Supervision::Supervision(SupervisionConfig config, tray::Ui& ui, Clock& clock)
    : folders_(std::move(config.folders)),
      processes_(platform::makeProcesses()),
      jobs_(platform::makeJobs()),
      windows_(platform::makeWindowList()),
      inventory_(*processes_, folders_, std::move(config.applied)),
      childJob_(*jobs_),
      starter_(inventory_, childJob_),
      styler_(*windows_, *processes_, clock) {
  config.tunnel.installDir = folders_.installDir;
  tunnel_ = std::make_unique<vpn::Tunnel>(std::move(config.tunnel), inventory_, childJob_, ui, clock,
                                          config.hooks.step);
  config.hooks.startFrameStyler = [this] { styler_.startFrameStyler(); };
  profiles_ =
      std::make_unique<Profiles>(inventory_, starter_, *tunnel_, gate_, ui, clock, std::move(config.hooks));
}

Supervision::~Supervision() {
  profiles_.reset();
  tunnel_.reset();
}

void Supervision::logJobState() { childJob_.logJobState(processes_->selfPid()); }

Status Supervision::initJob() {
  childJob_.initJob();
  return {};
}

Status Supervision::killStale() {
  browser::killStale(inventory_, folders_.installDir);
  return {};
}

void Supervision::startWatchers() {
  tunnel_->startWatchdog();
  profiles_->startLifeguard();
}

}  // namespace velmora::browser
