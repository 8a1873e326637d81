#include "launcher/update/update_route.h"

#include "launcher/services/guards.h"
#include "launcher/update/updater.h"

namespace velmora::update {

Status startUpdater(services::ServiceHub& hub, UpdaterDeps deps) {
  const services::StatusOptions& o = hub.options();
  UpdaterOptions u;
  u.dir = o.folders.dataDir / "updates";
  u.hosts = {o.settings.updateHost, o.settings.mirrorHost};
  u.caFile = o.settings.caFile;
  u.clock = o.clock;
  u.processes = deps.processes;
  u.anyLibreWolf = std::move(deps.anyLibreWolf);
  u.busy = deps.busy;
  auto updater = std::make_shared<Updater>(std::move(u));
  hub.router().handle("/update", services::statusHandler([u = updater.get()](const http::Request& r) {
                        return u->serve(r.queryValue("go") == "1", r.queryValue("force") == "1");
                      }));
  updater->start();
  hub.own(updater);
  return {};
}

services::StatusExtension updaterExtension(UpdaterDeps deps) {
  return {services::StartStep::kUpdater, "updater",
          [deps = std::move(deps)](services::ServiceHub& hub) { return startUpdater(hub, deps); }};
}

}  // namespace velmora::update
