#pragma once
// The origin guards of the loopback services: who may call a route. A request is admitted
// when it names the loopback host with a port (so a DNS-rebinding page is refused), comes
// from no origin or from an extension page, and carries "X-Tassiro: 1". Refusals are
// 403 "forbidden".

#include <functional>
#include <string_view>

#include "base/json.h"
#include "http/http.h"

namespace velmora::services {

// The Host value names "127.0.0.1" or "localhost" and has a port.
bool loopbackHost(std::string_view host);

// The status guard: GET only; answers the extension's preflight itself. True when the
// route may answer; the JSON headers are then set.
bool statusGuard(const http::Request& request, http::ResponseWriter& w);

// A handler that answers an admitted GET with the producer's object as JSON (members in
// the order the producer put them).
using StatusProducer = std::function<OrderedJson(const http::Request&)>;
http::Handler statusHandler(StatusProducer producer);

// The mesh guard for every other page route: GET and POST; the route sets its own type.
bool nearbyGuard(const http::Request& request, http::ResponseWriter& w);

}  // namespace velmora::services
