/*
 * Decides whether a request may reach a loopback route. Both public guards run admit with their
 * own GuardRules; a false result means the reply, a refusal or a preflight answer, has already
 * been written, so the caller must write nothing more.
 */
#include "launcher/services/guards.h"

#include "http/reply.h"

namespace velmora::services {
namespace {

constexpr std::string_view kExtensionScheme = "moz-extension://";

struct GuardRules {
  bool allowPost;
  const char* preflightMethods;
  const char* preflightHeaders;
};

constexpr GuardRules kStatusRules{false, "GET", "X-Tassiro"};
constexpr GuardRules kNearbyRules{true, "GET, POST", "X-Tassiro, X-QV-Me, Content-Type"};

bool admit(const http::Request& r, http::ResponseWriter& w, const GuardRules& rules) {
  std::string origin = r.headers.get("Origin");
  bool ext = origin.starts_with(kExtensionScheme);
  // An absent Origin passes, but any other value must start with the extension scheme; even the
  // literal "null" is refused.
  if ((!origin.empty() && !ext) || !loopbackHost(r.host)) {
    http::forbidden(w);
    return false;
  }
  // Set before the marker check, so an extension's 403 carries these headers too.
  if (ext) {
    w.header().set("Access-Control-Allow-Origin", origin);
    w.header().set("Vary", "Origin");
  }
  // Must come before the marker check, because a browser's preflight names custom headers without
  // sending them.
  if (r.method == "OPTIONS" && ext) {
    w.header().set("Access-Control-Allow-Methods", rules.preflightMethods);
    w.header().set("Access-Control-Allow-Headers", rules.preflightHeaders);
    w.header().set("Access-Control-Max-Age", "600");
    w.writeHeader(204);
    return false;
  }
  bool method = r.method == "GET" || (rules.allowPost && r.method == "POST");
  if (!method || r.headers.get("X-Tassiro") != "1") {
    http::forbidden(w);
    return false;
  }
  w.header().set("Cache-Control", "no-store");
  return true;
}

}  // namespace

bool loopbackHost(std::string_view host) {
  // A host without a port fails here: "localhost" is refused, "localhost:1" passes.
  auto parts = http::splitHostPort(host);
  return parts && (parts->first == "127.0.0.1" || parts->first == "localhost");
}

bool statusGuard(const http::Request& request, http::ResponseWriter& w) {
  if (!admit(request, w, kStatusRules)) return false;
  w.header().set("Content-Type", "application/json");
  return true;
}

http::Handler statusHandler(StatusProducer producer) {
  return [producer = std::move(producer)](http::Request& r, http::ResponseWriter& w) {
    if (statusGuard(r, w)) http::replyJson(w, producer(r));
  };
}

bool nearbyGuard(const http::Request& request, http::ResponseWriter& w) {
  return admit(request, w, kNearbyRules);
}

}  // namespace velmora::services
