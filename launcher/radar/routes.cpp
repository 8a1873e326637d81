/*
 * Serves the radar page over HTTP: one route that answers with the device list and the alerts, and
 * two posted routes that change the registry. A request passes nearbyGuard first, and a refused
 * one ends there because the guard has already written the answer. The posted routes then take a
 * JSON object from postedObject, call the Radar, and ask for a save only once the change has gone
 * through. The handlers share one RadarRoutes, which holds the Radar by reference, so the Radar
 * must outlive them.
 */
#include "launcher/radar/routes.h"

#include <fmt/format.h>

#include <memory>

#include "base/json.h"
#include "http/reply.h"
#include "launcher/radar/radar_json.h"
#include "launcher/services/guards.h"

namespace velmora::radar {
namespace {

using Action = std::function<void(http::Request&, http::ResponseWriter&)>;

// Both posted routes: POST only, then a JSON object of at most kBodyLimit bytes.
std::optional<Json> postedObject(http::Request& r, http::ResponseWriter& w) {
  // The guard admits GET as well, so the method is tested here. On nullopt the reply is already
  // written and the caller must only return.
  if (r.method != "POST") {
    http::replyText(w, 405, "POST");
    return std::nullopt;
  }
  auto body = http::readBody(r, kBodyLimit);
  auto doc = body ? parseJson(*body) : Result<Json>(fail("unreadable body"));
  if (!doc || !doc->is_object()) {
    http::badRequest(w);
    return std::nullopt;
  }
  return std::move(*doc);
}

void replyOk(http::ResponseWriter& w) { http::replyJson(w, OrderedJson{{"ok", true}}); }
void replyError(http::ResponseWriter& w, int status, std::string_view error) {
  http::replyJson(w, OrderedJson{{"ok", false}, {"error", error}}, status);
}

// A null member counts as absent, while one of the wrong type rejects the whole body:
// {"label":null} leaves label unset, but {"forget":1} gives nullopt.
std::optional<KnownBody> knownFrom(const Json& doc) {
  KnownBody b;
  const Json* addr = findMember(doc, "addr");
  const Json* known = findMember(doc, "known");
  const Json* label = findMember(doc, "label");
  const Json* forget = findMember(doc, "forget");
  auto absent = [](const Json* m) { return m == nullptr || m->is_null(); };
  if (!absent(addr) && !addr->is_string()) return std::nullopt;
  if (!absent(known) && !known->is_boolean()) return std::nullopt;
  if (!absent(label) && !label->is_string()) return std::nullopt;
  if (!absent(forget) && !forget->is_boolean()) return std::nullopt;
  if (!absent(addr)) b.addr = addr->get<std::string>();
  if (!absent(known)) b.known = known->get<bool>();
  if (!absent(label)) b.label = label->get<std::string>();
  if (!absent(forget)) b.forget = forget->get<bool>();
  return b;
}

}  // namespace

std::optional<KnownBody> decodeKnownBody(std::string_view body) {
  auto doc = parseJson(body);
  if (!doc || !doc->is_object()) return std::nullopt;
  return knownFrom(*doc);
}

void registerRadar(http::Router& router, RadarRoutes routes) {
  // The handlers are copied into the router, so they share the dependencies through a pointer
  // instead of each owning a set.
  auto deps = std::make_shared<RadarRoutes>(std::move(routes));
  auto guarded = [](Action action) {
    return [action = std::move(action)](http::Request& r, http::ResponseWriter& w) {
      if (services::nearbyGuard(r, w)) action(r, w);
    };
  };

  router.handle(
      "/radar/list", guarded([deps](http::Request& r, http::ResponseWriter& w) {
        Radar& radar = deps->radar;
        OrderedJson alerts = OrderedJson::array();
        for (const RadarAlert& a : radar.Alerts(parseSince(r.queryValue("since"))))
          alerts.push_back(encodeAlert(a));
        // The device list comes encoded from the registry's cache; the rest is small.
        http::replyEncodedJson(
            w, fmt::format("{{\"ok\":true,\"now\":{},\"le\":{},\"classicAt\":{},\"devices\":{},"
                           "\"alerts\":{}}}\n",
                           radar.nowMs(), encodeJson(Json(leStatusText(radar.leStatus()))),
                           deps->classicAt ? deps->classicAt() : 0, radar.ListJson(), encodeJson(alerts)));
      }));

  router.handle("/radar/known", guarded([deps](http::Request& r, http::ResponseWriter& w) {
                  auto doc = postedObject(r, w);
                  if (!doc) return;
                  auto body = knownFrom(*doc);
                  // An absent or null addr leaves the field empty, so this test covers those and
                  // "" alike.
                  if (!body || body->addr.empty()) return http::badRequest(w);
                  // forget wins over known and label, which are then ignored. This branch has no
                  // 404.
                  if (body->forget) {
                    deps->radar.Forget(body->addr);
                  } else if (!deps->radar.SetKnown(body->addr, body->known, body->label)) {
                    return replyError(w, 404, "not found");
                  }
                  // Reached only after a change; the refusals above return first, so they start no
                  // save.
                  if (deps->saveLater) deps->saveLater();
                  replyOk(w);
                }));

  router.handle("/radar/calibrate", guarded([deps](http::Request& r, http::ResponseWriter& w) {
                  auto doc = postedObject(r, w);
                  if (!doc) return;
                  std::string addr = memberString(*doc, "addr");
                  if (addr.empty()) return http::badRequest(w);
                  // A device that was never heard also ends here, with 409 and not 404.
                  if (!deps->radar.Calibrate(addr)) return replyError(w, 409, "no signal");
                  if (deps->saveLater) deps->saveLater();
                  replyOk(w);
                }));
}

}  // namespace velmora::radar
