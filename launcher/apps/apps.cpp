/*
 * Keeps the user's apps as a list in apps.json plus one folder per app, named by its id. List,
 * Add, Update, Delete and Order take the mutex and load the list from disk; those that change it
 * write it back before letting go. Add unpacks into a staging folder before it takes the lock,
 * then renames the folder and saves the entry under it. sweep clears folders and temporary files
 * that no entry accounts for.
 */
#include "launcher/apps/apps.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "base/crypto.h"
#include "base/file.h"
#include "base/json.h"
#include "base/path.h"
#include "launcher/apps/app_rules.h"
#include "platform/atomic_write.h"

namespace velmora::apps {
namespace fs = std::filesystem;
namespace {

// Apps not named in a reorder go behind every named one, in their old order.
constexpr int64_t kUnlisted = 1073741824;

// Errors are dropped because this is clean-up: a staging or app folder that stays behind is found
// again by sweep. It removes a single file just as well.
void removeFolder(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
}

std::string textMember(const Json& obj, std::string_view key) { return memberString(obj, key); }

}  // namespace

// Empty icon, emoji and colour are left out of the object. The member names must match those
// decodeApps reads, or saved apps lose these values.
OrderedJson appJson(const UserApp& app) {
  OrderedJson o{{"id", app.ID}, {"name", app.Name}, {"entry", app.Entry}};
  setIfNotEmpty(o, "icon", app.Icon);
  setIfNotEmpty(o, "emoji", app.Emoji);
  setIfNotEmpty(o, "color", app.Color);
  o["added"] = app.Added;
  return o;
}

std::string encodeApps(const std::vector<UserApp>& list) {
  OrderedJson arr = OrderedJson::array();
  for (const auto& a : list) arr.push_back(appJson(a));
  return encodeJson(arr, 1);
}

// Text that is not a JSON array gives an empty list, and an item without a well-formed id is
// skipped on its own, so one bad entry does not cost the others.
std::vector<UserApp> decodeApps(std::string_view text) {
  std::vector<UserApp> out;
  auto doc = parseJson(text);
  if (!doc || !doc->is_array()) return out;
  for (const auto& item : *doc) {
    if (!item.is_object()) continue;
    UserApp a;
    a.ID = textMember(item, "id");
    if (!isAppId(a.ID)) continue;
    a.Name = textMember(item, "name");
    a.Entry = textMember(item, "entry");
    a.Icon = textMember(item, "icon");
    a.Emoji = textMember(item, "emoji");
    a.Color = textMember(item, "color");
    // The type is checked first because get<int64_t>() throws on a value such as a string; Added
    // then keeps its default.
    if (const Json* added = findMember(item, "added"); added != nullptr && added->is_number_integer()) {
      a.Added = added->get<int64_t>();
    }
    out.push_back(std::move(a));
  }
  return out;
}

Apps::Apps(fs::path dir, fs::path booksDir, MimeTable types, Clock& clock, AppLimits limits)
    : dir_(std::move(dir)),
      booksDir_(std::move(booksDir)),
      types_(std::move(types)),
      clock_(clock),
      limits_(limits) {}

// Takes no lock itself: a caller that means to save the list again must hold mu_ from here until
// save, or a change made in between is lost.
std::vector<UserApp> Apps::load() {
  auto text = readFile(dir_ / "apps.json", 64 << 20);
  return text ? decodeApps(*text) : std::vector<UserApp>{};
}

Status Apps::save(const std::vector<UserApp>& list) {
  std::error_code ec;
  // create_directories returns true only when it made the folder, so the mode of an existing one
  // is left alone. ec reports a failure of either call.
  if (fs::create_directories(dir_, ec)) fs::permissions(dir_, kFolderMode, ec);
  if (ec) return fail(fsError("mkdir " + pathToUtf8(dir_), ec));
  auto written = writeFileAtomic(dir_ / "apps.json", encodeApps(list), AtomicWrite{".tmp", kFileMode, true});
  if (!written) return fail(written.error());
  return {};
}

std::vector<UserApp> Apps::List() {
  MutexLock lock(mu_);
  return load();
}

Result<UserApp> Apps::Add(std::string_view name, std::string_view uploadName, const fs::path& upload,
                          std::string_view icon, std::string_view emoji, std::string_view color) {
  UserApp app;
  app.Name = cleanName(name);
  if (app.Name.empty()) return fail("name required");
  // Six bytes give twelve lower-case hex digits, the form isAppId demands; decodeApps would drop
  // an entry with another form.
  app.ID = crypto::randomHex(6);
  // Unpacked beside the apps under a temporary name and renamed into place only together
  // with the list entry, so a crash leaves nothing a later start would take for an app.
  fs::path staging = dir_ / (".install-" + app.ID);
  fs::path folder = dir_ / app.ID;
  std::error_code ec;
  if (fs::create_directories(dir_, ec)) fs::permissions(dir_, kFolderMode, ec);
  if (ec) return fail(fsError("mkdir " + pathToUtf8(dir_), ec));
  // Runs without the lock, so a large archive does not hold up the other calls. The random id
  // keeps parallel installs in separate staging folders.
  auto entry = installUpload(upload, uploadName, staging, limits_.install);
  if (!entry) {
    removeFolder(staging);
    return fail(entry.error());
  }
  app.Entry = std::move(*entry);
  app.Color = isColor(color) ? std::string(color) : std::string(kDefaultColor);
  app.Emoji = cleanEmoji(emoji);
  app.Icon = checkIcon(icon);
  app.Added =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock_.wallNow().time_since_epoch()).count();

  MutexLock lock(mu_);
  std::vector<UserApp> list = load();
  // Counted under the lock and after unpacking: with one place left and two uploads running, an
  // earlier check would let both in.
  if (list.size() >= limits_.maxApps) {
    removeFolder(staging);
    return fail("too many apps");
  }
  // Both names lie directly in dir_, so the finished folder appears in one step.
  fs::rename(staging, folder, ec);
  if (ec) {
    removeFolder(staging);
    return fail(fsError("rename " + pathToUtf8(staging), ec));
  }
  list.push_back(app);
  if (auto ok = save(list); !ok) {
    // Without a saved entry nothing refers to the folder, so it goes too.
    removeFolder(folder);
    return fail(ok.error());
  }
  return app;
}

// Members not set in change stay as they are. An empty name or a malformed colour is ignored,
// while an icon that fails checkIcon clears the old one.
Status Apps::Update(std::string_view id, const TileChange& change) {
  MutexLock lock(mu_);
  std::vector<UserApp> list = load();
  auto it = std::find_if(list.begin(), list.end(), [&](const UserApp& a) { return a.ID == id; });
  if (it == list.end()) return fail("not found");
  if (change.name) {
    if (std::string n = cleanName(*change.name); !n.empty()) it->Name = std::move(n);
  }
  if (change.icon) it->Icon = checkIcon(*change.icon);
  if (change.emoji) it->Emoji = cleanEmoji(*change.emoji);
  if (change.color && isColor(*change.color)) it->Color = *change.color;
  return save(list);
}

Status Apps::Delete(std::string_view id) {
  // Checked before anything else because the id becomes part of the path that is removed.
  if (!isAppId(id)) return fail("not found");
  MutexLock lock(mu_);
  std::vector<UserApp> list = load();
  size_t before = list.size();
  std::erase_if(list, [&](const UserApp& a) { return a.ID == id; });
  if (list.size() == before) return fail("not found");
  // The list goes first: a crash in between leaves an orphan folder for the next start's
  // sweep, never an entry whose files are half gone.
  if (auto ok = save(list); !ok) return ok;
  removeFolder(dir_ / std::string(id));
  return {};
}

Status Apps::Order(const std::vector<std::string>& ids) {
  MutexLock lock(mu_);
  std::vector<UserApp> list = load();
  std::unordered_map<std::string, int64_t> position;
  // For an id given twice the last position counts; ids of no app have no effect.
  for (size_t i = 0; i < ids.size(); i++) position[ids[i]] = static_cast<int64_t>(i);
  auto pos = [&](const UserApp& a) {
    auto it = position.find(a.ID);
    return it == position.end() ? kUnlisted : it->second;
  };
  // Must be stable, since unlisted apps share one position: with A, B, C, D stored and C, A given,
  // the result is C, A, B, D.
  std::stable_sort(list.begin(), list.end(),
                   [&](const UserApp& a, const UserApp& b) { return pos(a) < pos(b); });
  return save(list);
}

// Must not run while Add is unpacking: the staging folder is made outside the lock and would be
// taken for a leftover. Add's rename and save share one lock, so a finished folder is not seen
// here without its entry.
void Apps::sweep() {
  MutexLock lock(mu_);
  std::set<std::string> named;
  for (const auto& a : load()) named.insert(a.ID);
  std::error_code ec;
  // Collected first and removed after the loop, because changing a directory while iterating over
  // it leaves open what the iterator still returns.
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = pathToUtf8(it->path().filename());
    bool temporary = name.starts_with(".install-") || name.starts_with(".upload-");
    if (temporary || (isAppId(name) && !named.contains(name))) stale.push_back(it->path());
  }
  for (const auto& p : stale) removeFolder(p);
}

}  // namespace velmora::apps
