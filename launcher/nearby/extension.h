#pragma once
// How the mesh joins the status service: kNearby creates the service on the shared
// Bluetooth transport and publishes its linked-devices source; kNearbyRoutes registers the
// routes once every other service is in place.

#include <memory>
#include <vector>

#include "launcher/bt/bt_shared.h"
#include "launcher/services/status_service.h"

namespace velmora::nearby {

// shared outlives the status service.
std::vector<services::StatusExtension> nearbyExtensions(bt::BtShared& shared);

}  // namespace velmora::nearby
