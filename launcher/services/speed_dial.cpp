/*
 * Keeps the shortcut tiles in one JSON file and serves them over HTTP. A GET goes through Load to
 * encodeTiles, and a POST through decodeTiles to Save. Load and Save both run cleanTiles, so a
 * file changed by hand meets the same limits as a posted list. Each of them takes the mutex
 * itself, so serve calls them without holding it.
 */
#include "launcher/services/speed_dial.h"

#include "base/file.h"
#include "base/strings.h"
#include "base/text.h"
#include "http/reply.h"
#include "launcher/services/guards.h"
#include "platform/atomic_write.h"

namespace velmora::services {
namespace {

// False means only a wrong type; an absent or null member returns true and leaves out as it was.
bool readText(const Json& obj, const char* key, std::string& out) {
  const Json* m = findMember(obj, key);
  if (m == nullptr || m->is_null()) return true;
  if (!m->is_string()) return false;
  out = m->get<std::string>();
  return true;
}

OrderedJson encodeTiles(const std::vector<SpeedTile>& tiles) {
  OrderedJson list = OrderedJson::array();
  for (const auto& t : tiles) {
    OrderedJson o{{"title", t.title}, {"url", t.url}};
    setIfNotEmpty(o, "icon", t.icon);
    list.push_back(std::move(o));
  }
  return list;
}

}  // namespace

std::vector<SpeedTile> cleanTiles(std::vector<SpeedTile> tiles) {
  std::vector<SpeedTile> out;
  for (auto& t : tiles) {
    // Counts kept tiles, not input, so dropped ones use up no place.
    if (out.size() == kMaxTiles) break;
    // Trimmed before the checks, so outer spaces affect neither the scheme nor the length. The
    // scheme must be lower case.
    t.url = std::string(trimSpace(t.url));
    bool web = t.url.starts_with("https://") || t.url.starts_with("http://");
    if (!web || t.url.size() > kMaxUrlBytes) continue;
    t.title = firstChars(trimSpace(t.title), kMaxTitleChars);
    // An unusable icon costs the tile its icon, not its place.
    if (!t.icon.starts_with("data:image/") || t.icon.size() > kMaxIconBytes) t.icon.clear();
    out.push_back(std::move(t));
  }
  return out;
}

std::optional<std::vector<SpeedTile>> decodeTiles(const Json& list) {
  std::vector<SpeedTile> tiles;
  if (list.is_null()) return tiles;
  if (!list.is_array()) return std::nullopt;
  for (const auto& item : list) {
    SpeedTile t;
    if (item.is_null()) {
      // A null entry becomes an empty tile, which cleanTiles later drops for its empty address.
      tiles.push_back(t);
      continue;
    }
    if (!item.is_object() || !readText(item, "title", t.title) || !readText(item, "url", t.url) ||
        !readText(item, "icon", t.icon)) {
      return std::nullopt;
    }
    tiles.push_back(std::move(t));
  }
  return tiles;
}

SpeedDial::Loaded SpeedDial::Load() {
  MutexLock lock(mu_);
  auto text = readFile(path_, 64 << 20);
  // A missing, unparsable or wrongly shaped store gives exists = false; a stored [] gives true
  // with no tiles.
  if (!text) return {};
  auto doc = parseJson(*text);
  if (!doc) return {};
  auto tiles = decodeTiles(*doc);
  if (!tiles) return {};
  return {cleanTiles(std::move(*tiles)), true};
}

Status SpeedDial::Save(std::vector<SpeedTile> tiles) {
  // Cleaned and encoded before locking, so the mutex covers only the write.
  std::string text = encodeJson(encodeTiles(cleanTiles(std::move(tiles))), 1);
  MutexLock lock(mu_);
  auto written = writeFileAtomic(path_, text);
  if (!written) return fail(written.error());
  return {};
}

void SpeedDial::serve(http::Request& r, http::ResponseWriter& w) {
  if (!nearbyGuard(r, w)) return;
  if (r.method != "POST") {
    Loaded loaded = Load();
    // null tells the page that there is no usable store, as opposed to an emptied one.
    OrderedJson tiles = loaded.exists ? encodeTiles(loaded.tiles) : OrderedJson(nullptr);
    return http::replyJson(w,
                           OrderedJson{{"ok", true}, {"exists", loaded.exists}, {"tiles", std::move(tiles)}});
  }
  auto body = http::readBody(r, kSpeedDialBodyLimit);
  auto doc = body ? parseJson(*body) : Result<Json>(fail(body.error()));
  std::optional<std::vector<SpeedTile>> tiles;
  if (doc && (doc->is_object() || doc->is_null())) {
    const Json* list = findMember(*doc, "Tiles");
    // An object without the member counts as an empty list, so posting {} stores no tiles.
    tiles = list != nullptr ? decodeTiles(*list) : std::vector<SpeedTile>{};
  }
  if (!tiles) return http::badRequest(w);
  if (auto saved = Save(std::move(*tiles)); !saved) {
    return http::replyJson(w, OrderedJson{{"ok", false}, {"error", saved.error().message()}}, 409);
  }
  http::replyJson(w, OrderedJson{{"ok", true}});
}

}  // namespace velmora::services
