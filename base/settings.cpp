/*
 * Turns a JSON object into a Settings value that starts out with its defaults, so each key can
 * only replace its own field. Loading reads the text and hands it to parsing, which looks up one
 * key at a time; a member of the wrong type is logged and skipped while the rest still apply. The
 * caller gets no error from either step: what went wrong shows only in the log.
 */
#include "base/settings.h"

#include "base/file.h"
#include "base/json.h"
#include "base/log.h"
#include "base/path.h"

namespace velmora {
namespace {

template <class T>
void read(const Json& doc, const char* key, T& field) {
  const Json* m = findMember(doc, key);
  if (m == nullptr) return;
  try {
    // The whole value is built before the assignment, so a list with one bad element throws here
    // and leaves field untouched.
    field = m->get<T>();
  } catch (const Json::exception&) {
    logf("settings: {} has the wrong type, default kept", key);
  }
}

// Whole numbers 1-65535 only: the library's own conversion wraps 70000 round to 4464 and
// is undefined for 1e10.
void readPorts(const Json& doc, const char* key, std::vector<uint16_t>& field) {
  const Json* m = findMember(doc, key);
  if (m == nullptr) return;
  // Collected apart from field, so [9201, "9200"] fails at its second element without leaving 9201
  // behind.
  std::vector<uint16_t> ports;
  bool ok = m->is_array();
  for (size_t i = 0; ok && i < m->size(); i++) {
    const Json& p = (*m)[i];
    // The type test comes first: it turns away -1, 9201.5 and 1e10 before get would convert them.
    ok = p.is_number_unsigned() && p.get<uint64_t>() >= 1 && p.get<uint64_t>() <= 65535;
    if (ok) ports.push_back(static_cast<uint16_t>(p.get<uint64_t>()));
  }
  if (!ok) {
    logf("settings: {} has the wrong type, default kept", key);
    return;
  }
  field = std::move(ports);
}

}  // namespace

Settings loadSettings(const std::filesystem::path& file) {
  auto text = readFile(file, 1 << 20);
  if (!text) {
    if (text.error().kind() != ErrorKind::kNotFound) logf("settings: {}", text.error().message());
    return {};
  }
  return parseSettings(*text, file.string());
}

Settings parseSettings(std::string_view text, std::string_view source) {
  Settings s;
  auto doc = parseJson(text);
  if (!doc || !doc->is_object()) {
    logf("settings: {} is not a JSON object, defaults used", source);
    return s;
  }
  read(*doc, "statusAddr", s.statusAddr);
  read(*doc, "appsAddr", s.appsAddr);
  read(*doc, "socksAddr", s.socksAddr);
  read(*doc, "ipEchoURLs", s.ipEchoURLs);
  read(*doc, "updateHost", s.updateHost);
  read(*doc, "mirrorHost", s.mirrorHost);
  read(*doc, "caFile", s.caFile);
  read(*doc, "starlinkDish", s.starlinkDish);
  readPorts(*doc, "starlinkPorts", s.starlinkPorts);
  read(*doc, "reachability", s.reachability);
  read(*doc, "bluetooth", s.bluetooth);
  read(*doc, "btSimAddress", s.btSimAddress);
  read(*doc, "btSimName", s.btSimName);
  read(*doc, "folderPicker", s.folderPicker);
  read(*doc, "webAddress", s.webAddress);
  read(*doc, "legalCopyright", s.legalCopyright);
  read(*doc, "trademarkNotice", s.trademarkNotice);
  return s;
}

}  // namespace velmora
