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
    field = m->get<T>();
  } catch (const Json::exception&) {
    logf("settings: {} has the wrong type, default kept", key);
  }
}

}  // namespace

Settings loadSettings(const std::filesystem::path& file) {
  Settings s;
  auto text = readFile(file, 1 << 20);
  if (!text) {
    if (text.error().kind() != ErrorKind::kNotFound) logf("settings: {}", text.error().message());
    return s;
  }
  auto doc = parseJson(*text);
  if (!doc || !doc->is_object()) {
    logf("settings: {} is not a JSON object, defaults used", pathToUtf8(file));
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
  read(*doc, "starlinkPorts", s.starlinkPorts);
  read(*doc, "reachability", s.reachability);
  read(*doc, "bluetooth", s.bluetooth);
  read(*doc, "btSimAddress", s.btSimAddress);
  read(*doc, "btSimName", s.btSimName);
  read(*doc, "webAddress", s.webAddress);
  read(*doc, "legalCopyright", s.legalCopyright);
  read(*doc, "trademarkNotice", s.trademarkNotice);
  return s;
}

}  // namespace velmora
