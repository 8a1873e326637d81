/*
 * Builds two startup steps that share one slot: the first creates the mesh service and fills the
 * slot, the second reads it to build the routes. The slot starts empty, so the create step must
 * have run before the routes step.
 */
#include "launcher/nearby/extension.h"

#include "launcher/nearby/known_store.h"
#include "launcher/nearby/nearby.h"
#include "launcher/nearby/routes.h"

namespace velmora::nearby {

std::vector<services::StatusExtension> nearbyExtensions(bt::BtShared& shared) {
  // Made at kNearby, given routes at kNearbyRoutes.
  auto made = std::make_shared<std::shared_ptr<Nearby>>();
  // The slot is captured by value as a shared pointer, so both steps see the same one after this
  // function has returned.
  services::StatusExtension create{services::StartStep::kNearby, "nearby",
                                   [&shared, made](services::ServiceHub& hub) -> Status {
                                     NearbyOptions o;
                                     o.shared = &shared;
                                     o.btStore = hub.options().folders.dataDir / kKnownFile;
                                     o.clock = hub.options().clock;
                                     auto n = std::shared_ptr<Nearby>(new Nearby(std::move(o)));
                                     hub.own(n);
                                     // The published source holds only a weak reference, so it
                                     // does not keep the service alive; once the service is gone
                                     // it answers with an empty device list.
                                     std::weak_ptr<Nearby> weak = n;
                                     shared.linkedSource.publish([weak] {
                                       auto live = weak.lock();
                                       return live ? live->LinkedBT() : bt::LinkedDevices{};
                                     });
                                     *made = std::move(n);
                                     return {};
                                   }};
  services::StatusExtension routes{
      services::StartStep::kNearbyRoutes, "nearby routes", [made](services::ServiceHub& hub) -> Status {
        if (!*made) return velmora::fail("nearby service missing");
        hub.own(std::make_shared<NearbyRoutes>(**made, hub.router(), *hub.options().clock));
        return {};
      }};
  return {std::move(create), std::move(routes)};
}

}  // namespace velmora::nearby
