/*
 * Decodes an action's JSON body into one flat request. The helpers return false only for a wrong
 * type, and parseNearbyReq turns that into a single error, so a half-filled request never reaches
 * the caller.
 */
#include "launcher/nearby/request.h"

#include "base/json.h"

namespace velmora::nearby {
namespace {

// An absent or null member counts as success and leaves out untouched, so the field keeps its
// empty default.
bool takeString(const Json& obj, std::string_view key, std::string& out) {
  const Json* m = findMember(obj, key);
  if (m == nullptr || m->is_null()) return true;
  if (!m->is_string()) return false;
  out = m->get<std::string>();
  return true;
}

bool takeHints(const Json& obj, std::vector<BtHintIn>& out) {
  const Json* m = findMember(obj, "hints");
  if (m == nullptr || m->is_null()) return true;
  if (!m->is_array()) return false;
  for (const Json& h : *m) {
    // A null element becomes an empty hint instead of being dropped, so the list keeps its length.
    if (h.is_null()) {
      out.emplace_back();
      continue;
    }
    if (!h.is_object()) return false;
    BtHintIn hint;
    if (!takeString(h, "id", hint.id) || !takeString(h, "addr", hint.addr) ||
        !takeString(h, "name", hint.name))
      return false;
    out.push_back(std::move(hint));
  }
  return true;
}

}  // namespace

Result<NearbyReq> parseNearbyReq(std::string_view body) {
  auto j = parseJson(body);
  if (!j) return fail(j.error());
  NearbyReq r;
  if (j->is_null()) return r;
  if (!j->is_object()) return fail("request is not a JSON object");
  bool ok = takeString(*j, "name", r.name) && takeString(*j, "deviceId", r.deviceId) &&
            takeString(*j, "ip", r.ip) && takeString(*j, "addr", r.addr) && takeString(*j, "key", r.key) &&
            takeString(*j, "data", r.data) && takeString(*j, "reason", r.reason) && takeHints(*j, r.hints);
  if (const Json* v = findMember(*j, "visible"); ok && v != nullptr && !v->is_null()) {
    // visible stays unset when absent or null, letting the caller choose the default.
    if (v->is_boolean()) {
      r.visible = v->get<bool>();
    } else {
      ok = false;
    }
  }
  if (!ok) return fail("request member of the wrong type");
  return r;
}

}  // namespace velmora::nearby
