/*
 * Manages the folders a library serves and decides by extension which files belong to it. The list
 * comes from the roots file on first use and is then held under mu_ twice: as the user's own
 * roots, and as the roots in use with the upload folder added. Changes hold writeMu_ from reading
 * the current list to storing the new one, and end in install() or resetLocked(). The factories at
 * the end build each library from one base configuration.
 */
#include "launcher/media/media.h"

#include <algorithm>

#include "base/crypto.h"
#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "launcher/media/uploads.h"
#include "platform/atomic_write.h"
#include "platform/file_info.h"
#include "platform/known_folders.h"
#include "platform/system.h"

namespace velmora::media {
namespace fs = std::filesystem;
bool samePath(std::string_view a, std::string_view b) {
  return platform::kWindowsPaths ? equalFoldAscii(a, b) : a == b;
}

namespace {

bool isFolder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(utf8Path(path), ec);
}

Error notAFolder(const std::string& path) { return Error("not a folder: " + path); }

}  // namespace

MediaEnv platformEnv() {
  MediaEnv env;
  env.knownFolder = [](std::string_view name, const fs::path& home) {
    return platform::knownFolder(name, home);
  };
  env.removableDrive = [](const fs::path& p) { return platform::removableDrive(p); };
  return env;
}

std::string cleanPath(const fs::path& p) {
  fs::path c = p.lexically_normal();
  // Normalising keeps a trailing separator, so "/films/" has no file name and its parent "/films"
  // is taken. A bare "/" has no relative part and stays.
  if (!c.has_filename() && c.has_relative_path()) c = c.parent_path();
  return pathToUtf8(c);
}

bool coveredBy(const fs::path& path, const std::vector<std::string>& roots) {
  for (const auto& root : roots) {
    // Compares whole path parts, not characters: against the root "/films", "/films/a" gives "a",
    // while "/films2" gives "../films2". An empty result means no relation, such as another drive.
    fs::path rel =
        platform::kWindowsPaths
            ? utf8Path(toLowerAscii(pathToUtf8(path))).lexically_relative(utf8Path(toLowerAscii(root)))
            : path.lexically_relative(utf8Path(root));
    if (!rel.empty() && *rel.begin() != "..") return true;
  }
  return false;
}

// The members are set in their declaration order, so config_, home_ and env_ are ready before
// upDir_ reads them; the parameters have been moved from by then.
Media::Media(Config config, fs::path conf, fs::path home, MediaEnv env)
    : config_(std::move(config)),
      conf_(std::move(conf)),
      home_(std::move(home)),
      env_(std::move(env)),
      token_(crypto::randomHex(16)),
      upDir_(config_.uploads && home_.is_absolute()
                 ? utf8Path(cleanPath(env_.knownFolder("Videos", home_) / "Velmora"))
                 : fs::path()),
      edits_(std::make_unique<MediaEdits>(conf_.parent_path(), config_.name, *env_.clock)) {
  removeStaleUploads();
}

MediaKind Media::kind(std::string_view nameOrPath) const {
  std::string ext = extensionOf(nameOrPath);
  if (ext.empty()) return {};
  for (size_t t = 0; t < config_.types.size(); t++) {
    for (const auto& [e, mime] : *config_.types[t]) {
      if (e != ext) continue;
      // A fixed Kind wins over the table. Without one, the table's address tells video from audio,
      // and an extension found in two tables takes the earlier one.
      if (!config_.Kind.empty()) return {config_.Kind, std::string(mime)};
      return {config_.types[t] == &videoTypes() ? "video" : "audio", std::string(mime)};
    }
  }
  return {};
}

fs::path Media::defaultFolder() const { return utf8Path(cleanPath(env_.knownFolder(config_.DefDir, home_))); }

std::vector<std::string> Media::readRoots() const {
  std::vector<std::string> roots;
  // An unreadable file, broken JSON or a missing list is no error here: roots stays empty and the
  // default folder steps in below.
  if (auto text = readFile(conf_, 1 << 20)) {
    if (auto doc = parseJson(*text); doc && doc->is_object()) {
      if (const Json* list = findMember(*doc, "roots"); list != nullptr && list->is_array()) {
        for (const auto& r : *list) {
          if (!r.is_string()) continue;
          fs::path root = utf8Path(r.get<std::string>());
          if (root.is_absolute()) roots.push_back(cleanPath(root));
        }
      }
    }
  }
  // A single root equal to a Legacy folder counts as no choice. For the video library, a file
  // naming only Downloads under home therefore gives the default folder; with a second root beside
  // it, both stay.
  if (roots.size() == 1) {
    for (const auto& legacy : config_.Legacy) {
      if (samePath(roots[0], cleanPath(home_ / legacy))) {
        roots.clear();
        // Going on would read roots[0] of a list that is now empty.
        break;
      }
    }
  }
  if (roots.empty()) roots.push_back(pathToUtf8(defaultFolder()));
  return roots;
}

void Media::useRootsLocked(std::vector<std::string> roots) {
  // A new vector each time: readers that still hold the previous pointer keep an unchanged list.
  auto inUse = std::make_shared<std::vector<std::string>>(roots);
  // Added at the end, so the user's roots keep the indexes that item IDs carry.
  if (!upDir_.empty() && !coveredBy(upDir_, *inUse)) inUse->push_back(pathToUtf8(upDir_));
  roots_ = std::move(roots);
  inUse_ = std::move(inUse);
  loaded_ = true;
}

std::shared_ptr<const std::vector<std::string>> Media::rootsInUse() {
  MutexLock lock(mu_);
  // The first call reads the file, under mu_ for the whole load.
  if (!loaded_) useRootsLocked(readRoots());
  return inUse_;
}

std::vector<std::string> Media::Roots() { return *rootsInUse(); }

std::vector<std::string> Media::userRootsOf(const std::vector<std::string>& roots) const {
  std::vector<std::string> out;
  for (const auto& r : roots) {
    if (upDir_.empty() || !samePath(r, pathToUtf8(upDir_))) out.push_back(r);
  }
  return out;
}

std::vector<std::string> Media::userRoots() { return userRootsOf(Roots()); }

Status Media::install(const std::vector<std::string>& roots) {
  OrderedJson doc{{"roots", roots}};
  // The atomic writer: a crash mid-write leaves the old list, never an empty one.
  auto w = writeFileAtomic(conf_, encodeJson(doc, 2), AtomicWrite{".tmp", fs::perms(0600), true});
  invalidate();
  if (!w) return fail(w.error());
  MutexLock lock(mu_);
  useRootsLocked(roots);
  return {};
}

// All or nothing: one relative or missing folder refuses the list and leaves the stored one as it
// was. Duplicates are not filtered out.
Status Media::setRootsLocked(const std::vector<std::string>& paths) {
  std::vector<std::string> clean;
  for (const auto& p : paths) {
    if (!utf8Path(p).is_absolute()) {
      invalidate();
      return fail("absolute path required");
    }
    if (!isFolder(p)) {
      invalidate();
      return fail(notAFolder(p));
    }
    clean.push_back(cleanPath(utf8Path(p)));
  }
  if (clean.empty() || clean.size() > kMaxRoots) {
    invalidate();
    return fail("1-32 folders");
  }
  return install(clean);
}

Status Media::SetRoots(const std::vector<std::string>& paths) {
  MutexLock w(writeMu_);
  return setRootsLocked(paths);
}

Status Media::resetLocked() {
  std::error_code ec;
  // A file that is already gone is no error, so a second reset succeeds too.
  fs::remove(conf_, ec);
  invalidate();
  if (ec) return fail(fsError("remove " + pathToUtf8(conf_), ec));
  MutexLock lock(mu_);
  roots_.clear();
  inUse_.reset();
  loaded_ = false;
  return {};
}

Status Media::ResetRoots() {
  MutexLock w(writeMu_);
  return resetLocked();
}

Status Media::removeRoot(const std::string& path) {
  MutexLock w(writeMu_);
  std::string target = cleanPath(utf8Path(path));
  std::vector<std::string> kept;
  for (const auto& r : userRoots()) {
    if (!samePath(r, target)) kept.push_back(r);
  }
  // Removing the last root goes back to the default folder instead of storing an empty list.
  if (kept.empty()) return resetLocked();
  return install(kept);
}

Status Media::saveRootsKeepMissing(const std::vector<std::string>& paths, const std::string& picked) {
  MutexLock w(writeMu_);
  return keepMissingLocked(paths, picked);
}

Status Media::keepMissingLocked(const std::vector<std::string>& paths, const std::string& picked) {
  // Only the picked folder must exist. The others may sit on an unplugged drive, and adding a
  // folder must not lose them.
  if (!isFolder(picked)) {
    invalidate();
    return fail(notAFolder(picked));
  }
  if (paths.size() > kMaxRoots) {
    invalidate();
    return fail("1-32 folders");
  }
  return install(paths);
}

Status Media::applyPick(const std::string& path, bool add) {
  MutexLock w(writeMu_);
  std::string p = cleanPath(utf8Path(path));
  if (!add) return setRootsLocked({p});
  // Read under the same writeMu_ as the write below, so two additions at once cannot overwrite
  // each other. With 32 roots stored, a new one makes 33 and is refused.
  std::vector<std::string> list = userRoots();
  for (const auto& r : list) {
    if (samePath(r, p)) return {};
  }
  list.push_back(p);
  return keepMissingLocked(list, p);
}

OrderedJson Media::folderState() {
  std::string def = pathToUtf8(defaultFolder());
  OrderedJson folders = OrderedJson::array();
  bool custom = false;
  for (const auto& r : Roots()) {
    bool upload = !upDir_.empty() && samePath(r, pathToUtf8(upDir_));
    OrderedJson f{{"path", r}, {"ok", isFolder(r)}};
    if (env_.removableDrive && env_.removableDrive(utf8Path(r))) f["removable"] = true;
    if (upload) f["upload"] = true;
    if (!upload && !samePath(r, def)) custom = true;
    folders.push_back(std::move(f));
  }
  return OrderedJson{{"ok", true}, {"folders", std::move(folders)}, {"default", def}, {"custom", custom}};
}

namespace {

Media::Config videoConfig() {
  // The values go by position and must follow the order of the members in Config. The video table
  // stands first, so kind() prefers it.
  return {"media",
          "/media",
          "Videos",
          {"Downloads", "Videos"},
          {&videoTypes(), &audioTypes()},
          "",
          false,
          "Choose the Media folder",
          true};
}

}  // namespace

std::unique_ptr<Media> newMedia(fs::path conf, fs::path home, MediaEnv env) {
  return std::make_unique<Media>(videoConfig(), std::move(conf), std::move(home), std::move(env));
}

std::unique_ptr<Media> newLibrary(std::string_view name, fs::path conf, fs::path home, MediaEnv env) {
  Media::Config c = videoConfig();
  c.name = std::string(name);
  // Turned off for these three, which leaves upDir_ empty and the upload route unregistered.
  c.uploads = false;
  if (name == "music") {
    c.Prefix = "/music";
    c.DefDir = "Music";
    c.Legacy = {"Music"};
    c.types = {&audioTypes()};
    c.Kind = "audio";
    c.Tags = true;
    c.pickerTitle = "Choose the Music folder";
  } else if (name == "images") {
    c.Prefix = "/images";
    c.DefDir = "Pictures";
    c.Legacy = {"Pictures"};
    c.types = {&imageTypes()};
    c.Kind = "image";
    c.pickerTitle = "Choose the Images folder";
  } else if (name == "ebooks") {
    c.Prefix = "/ebooks";
    c.DefDir = "Documents";
    c.Legacy = {"Documents"};
    c.types = {&bookTypes()};
    c.Kind = "book";
    c.pickerTitle = "Choose the Books folder";
  } else {
    return nullptr;
  }
  return std::make_unique<Media>(std::move(c), std::move(conf), std::move(home), std::move(env));
}

}  // namespace velmora::media
