#pragma once
// The updater as a service of the status hub: created at its start-up step outside
// portable mode, with /update behind the status guard.

#include <atomic>
#include <functional>
#include <string_view>

#include "launcher/services/status_service.h"
#include "platform/process.h"

namespace velmora::update {

// What the updater needs from the rest of the launcher.
struct UpdaterDeps {
  platform::Processes* processes = nullptr;
  std::function<bool(std::string_view profile)> anyLibreWolf;
  std::atomic<int>* busy = nullptr;  // the lifeguard's update count
};

// Creates the updater from the hub's folders and settings, registers /update (go=1
// downloads, force=1 forces the check) and starts the periodic check.
Status startUpdater(services::ServiceHub& hub, UpdaterDeps deps);

// The start-up step that runs startUpdater.
services::StatusExtension updaterExtension(UpdaterDeps deps);

}  // namespace velmora::update
