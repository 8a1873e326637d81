/*
 * Wires the app store into the status service through three start-up steps that share one Room.
 * The first creates the Apps and mounts its routes, the second mounts the book status and the
 * third starts the separate apps server. Both later steps need the Apps of the first and fail
 * without it.
 */
#include "launcher/apps/apps_service.h"

#include "base/mutex.h"
#include "launcher/apps/apps_routes.h"
#include "platform/mime_types.h"

namespace velmora::apps {
namespace {

// What the three steps share. The origin is known only once the apps server has bound its
// port, after the routes that report it were mounted.
struct Room {
  // Set by the first step and read by the later ones without the lock; the route handlers hold
  // their own copies of the pointer.
  std::shared_ptr<Apps> apps;
  Mutex mu;
  std::string origin GUARDED_BY(mu);

  std::string currentOrigin() {
    MutexLock lock(mu);
    return origin;
  }
  void setOrigin(std::string o) {
    MutexLock lock(mu);
    origin = std::move(o);
  }
};

}  // namespace

Result<std::unique_ptr<http::Server>> serveApps(std::shared_ptr<Apps> apps, const std::string& addr) {
  http::ServerOptions options;
  options.readHeaderTimeout = kAppsHeaderTimeout;
  options.writeTimeout = kAppsWriteTimeout;
  auto server = http::Server::listen(addr, options);
  if (!server) return fail(server.error());
  (*server)->serve([apps](http::Request& r, http::ResponseWriter& w) { apps->ServeHTTP(r, w); });
  return server;
}

std::vector<services::StatusExtension> appsExtensions(std::filesystem::path booksDir) {
  // The closures capture the room by value, so it lives on after this function returns, for as
  // long as a route can ask for the origin.
  auto room = std::make_shared<Room>();
  auto origin = [room] { return room->currentOrigin(); };
  return {
      {services::StartStep::kApps, "apps",
       [room, origin, booksDir](services::ServiceHub& hub) -> Status {
         // Until the apps server is bound, and also if it fails to start, the routes report this
         // configured address.
         room->setOrigin("http://" + hub.options().settings.appsAddr);
         room->apps = std::make_shared<Apps>(hub.options().folders.dataDir / "apps", booksDir,
                                             MimeTable(platform::registeredMimeTypes()));
         // Comes before the routes are mounted, since a sweep would take the temporary file of a
         // running upload for a leftover.
         room->apps->sweep();
         registerApps(hub.router(), room->apps, origin);
         hub.own(room->apps);
         return {};
       }},
      {services::StartStep::kBooks, "books",
       [room, origin](services::ServiceHub& hub) -> Status {
         if (!room->apps) return fail("the apps store was not created");
         hub.router().handle("/books/status", booksStatusHandler(room->apps, origin));
         return {};
       }},
      {services::StartStep::kAppsServer, "apps endpoint",
       [room](services::ServiceHub& hub) -> Status {
         if (!room->apps) return fail("the apps store was not created");
         auto server = serveApps(room->apps, hub.options().settings.appsAddr);
         if (!server) return fail(server.error());
         room->setOrigin("http://" + (*server)->address());
         hub.own(std::shared_ptr<http::Server>(std::move(*server)));
         return {};
       }},
  };
}

}  // namespace velmora::apps
