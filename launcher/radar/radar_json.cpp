/*
 * Encodes radar devices and alerts as JSON with a fixed key order and reads the stored device
 * array back. The encoders leave out several members when they are empty, and the reader lets an
 * absent or null member keep its default, so the two fit together. Reading is all or nothing: a
 * Reader gathers the type errors of one device in a flag, and the first device that fails it fails
 * the whole text.
 */
#include "launcher/radar/radar_json.h"

#include <utility>

namespace velmora::radar {
namespace {

// Reads one optional member into out; false when it has the wrong type. null is absent.
struct Reader {
  const Json& obj;
  // Only goes from true to false, so decodeStore can read all the members and check once.
  bool ok = true;

  const Json* member(std::string_view key) {
    const Json* m = findMember(obj, key);
    return m == nullptr || m->is_null() ? nullptr : m;
  }
  void text(std::string_view key, std::string& out) {
    // Both arms are cast to void because ?: needs one common type for two different assignments.
    if (const Json* m = member(key)) m->is_string() ? void(out = m->get<std::string>()) : void(ok = false);
  }
  void flag(std::string_view key, bool& out) {
    if (const Json* m = member(key)) m->is_boolean() ? void(out = m->get<bool>()) : void(ok = false);
  }
  template <class Int>
  void integer(std::string_view key, Int& out) {
    const Json* m = member(key);
    if (m == nullptr) return;
    // Non-negative numbers are parsed as unsigned and negative ones as signed, so each is
    // range-checked in its own type and nothing wraps. A cod of -1 takes the second branch,
    // doesn't fit and clears ok; a fraction such as 1.5 matches neither branch.
    if (m->is_number_unsigned() && std::in_range<Int>(m->get<uint64_t>())) {
      out = static_cast<Int>(m->get<uint64_t>());
    } else if (m->is_number_integer() && !m->is_number_unsigned() && std::in_range<Int>(m->get<int64_t>())) {
      out = static_cast<Int>(m->get<int64_t>());
    } else {
      ok = false;
    }
  }
  void optInt(std::string_view key, std::optional<int>& out) {
    // Returns before out is touched, so an absent value stays unset rather than becoming 0.
    if (member(key) == nullptr) return;
    int v = 0;
    integer(key, v);
    out = v;
  }
  void real(std::string_view key, double& out) {
    if (const Json* m = member(key)) m->is_number() ? void(out = m->get<double>()) : void(ok = false);
  }
  void list(std::string_view key, std::vector<std::string>& out) {
    const Json* m = member(key);
    if (m == nullptr) return;
    if (!m->is_array()) {
      ok = false;
      return;
    }
    for (const Json& e : *m) {
      if (!e.is_string()) {
        ok = false;
        return;
      }
      out.push_back(e.get<std::string>());
    }
  }
};

}  // namespace

OrderedJson encodeDev(const RadarDev& d) {
  OrderedJson o;
  o["addr"] = d.Addr;
  setIfNotEmpty(o, "random", d.Random);
  setIfNotEmpty(o, "name", d.Name);
  setIfNotEmpty(o, "label", d.Label);
  setIfNotEmpty(o, "known", d.Known);
  o["type"] = d.Type;
  setIfNotEmpty(o, "maker", d.Maker);
  setIfNotEmpty(o, "tracker", d.Tracker);
  setIfNotEmpty(o, "kind", d.Kind);
  o["via"] = d.Via;
  setIfNotEmpty(o, "rssi", d.RSSI);
  // Tested for presence, not value, so 0 is still written; cal below works the same way.
  if (d.Tx) o["tx"] = *d.Tx;
  o["dist"] = d.Dist;
  setIfNotEmpty(o, "linked", d.Linked);
  setIfNotEmpty(o, "linkedSince", d.LinkedSince);
  if (d.Cal) o["cal"] = *d.Cal;
  setIfNotEmpty(o, "band", d.Band);
  setIfNotEmpty(o, "bars", d.Bars);
  setIfNotEmpty(o, "dup", d.Dup);
  setIfNotEmpty(o, "cod", d.Cod);
  setIfNotEmpty(o, "services", d.Services);
  o["first"] = d.First;
  o["last"] = d.Last;
  o["count"] = d.Count;
  return o;
}

OrderedJson encodeAlert(const RadarAlert& a) {
  return OrderedJson{{"id", a.ID}, {"at", a.At}, {"kind", a.Kind}, {"addr", a.Addr}, {"text", a.Text}};
}

std::string encodeStore(const std::vector<RadarDev>& devs) {
  // An explicit array, so no devices encode as [] and not as null.
  OrderedJson list = OrderedJson::array();
  for (const RadarDev& d : devs) list.push_back(encodeDev(d));
  return encodeJson(list, 1, true);
}

Result<std::vector<RadarDev>> decodeStore(std::string_view text) {
  auto doc = parseJson(text);
  if (!doc) return fail(doc.error());
  if (!doc->is_array()) return fail("radar store: not an array");
  std::vector<RadarDev> out;
  for (const Json& e : *doc) {
    if (!e.is_object()) return fail("radar store: a device is not an object");
    RadarDev d;
    Reader r{e};
    // A missing addr passes here and leaves Addr empty; this function doesn't reject it.
    r.text("addr", d.Addr);
    r.flag("random", d.Random);
    r.text("name", d.Name);
    r.text("label", d.Label);
    r.flag("known", d.Known);
    r.text("type", d.Type);
    r.text("maker", d.Maker);
    r.flag("tracker", d.Tracker);
    r.text("kind", d.Kind);
    r.text("via", d.Via);
    r.real("rssi", d.RSSI);
    r.optInt("tx", d.Tx);
    r.real("dist", d.Dist);
    r.flag("linked", d.Linked);
    r.integer("linkedSince", d.LinkedSince);
    r.optInt("cal", d.Cal);
    r.text("band", d.Band);
    r.integer("bars", d.Bars);
    r.text("dup", d.Dup);
    r.integer("cod", d.Cod);
    r.list("services", d.Services);
    r.integer("first", d.First);
    r.integer("last", d.Last);
    r.integer("count", d.Count);
    if (!r.ok) return fail("radar store: a member has the wrong type");
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace velmora::radar
