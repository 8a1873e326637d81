#pragma once
// A media library: a set of user-chosen folders (its roots) that it lists and serves to the
// browser's pages. Four exist: videos (which take in audio too, and uploads), music (with
// tags), images and books. Roots live in a JSON file in the data folder; listings are cached
// for 30 seconds; items are named by IDs that resolve back to files only inside a root.
//
// Thread-safe. Lock order: writeMu_ (roots writers) before mu_; walkMu_ (one walk at a
// time) before cmu_ before mu_; upMu_ and realMu_ alone. cmu_ is held only to read or swap the cache,
// never during a walk, so invalidate() never waits for one.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/json.h"
#include "base/mutex.h"
#include "launcher/media/audio_tags.h"
#include "launcher/media/media_edits.h"
#include "launcher/media/media_types.h"
#include "platform/send_file.h"

namespace velmora::platform {
class FolderPicker;
struct FileInfo;
}  // namespace velmora::platform

namespace velmora::media {

inline constexpr size_t kMaxRoots = 32;
inline constexpr int kWalkCap = 20000;  // files per root
inline constexpr std::chrono::seconds kCacheTtl{30};
inline constexpr uint64_t kUploadLimit = uint64_t{64} << 30;

// What a library gets from the rest of the launcher.
struct MediaEnv {
  Clock* clock = &systemClock();
  platform::FolderPicker* picker = nullptr;  // null: "folder dialog unavailable"
  std::function<std::filesystem::path(std::string_view name, const std::filesystem::path& home)> knownFolder;
  std::function<bool(const std::filesystem::path&)> removableDrive;
  std::function<Status(const std::filesystem::path&)> open;  // empty: /open is "unsupported"
  uint64_t uploadLimit = kUploadLimit;
};
// knownFolder and removableDrive of the platform, the system clock, no picker, no open.
MediaEnv platformEnv();

struct MediaItem {
  std::string ID;
  std::string Name;
  std::string Folder;  // relative to the root, "/" separators; "" at the top
  int Root = 0;
  int64_t Size = 0;
  int64_t Mtime = 0;  // Unix milliseconds
  std::string Lib;    // "Uploads" or ""
  std::string Kind;
  bool Playable = false;
  std::string Title, Artist, Album;
  bool Art = false;
  std::string CTitle, Desc;
  int64_t Thumb = 0;
  OrderedJson toJson() const;
};

struct MediaKind {
  std::string kind;  // "" when the file does not belong to the library
  std::string mime;
};

// The ID of a file: root index, ".", and the relative path ("/" separators) in unpadded
// URL-safe Base64.
std::string mediaID(int root, std::string_view rel);

// What an ID names before any file is looked at: the root index and the relative path as
// decoded. nullopt for anything that is no ID (no index, a sign, padding, bad Base64, an
// empty path or one with a NUL).
struct MediaIDParts {
  size_t root = 0;
  std::string rel;
};
std::optional<MediaIDParts> parseMediaID(std::string_view id);

// The path is one of the roots or lies inside one (roots in UTF-8).
bool coveredBy(const std::filesystem::path& path, const std::vector<std::string>& roots);
// Separators unified, "." and ".." resolved lexically, no trailing separator; UTF-8.
std::string cleanPath(const std::filesystem::path& p);
// Two cleaned paths name the same place (letter case aside on Windows).
bool samePath(std::string_view a, std::string_view b);

class Media {
 public:
  struct Config {
    std::string name;  // "media", "music", "images", "ebooks": roots file and edits store
    std::string Prefix;
    std::string DefDir;
    std::vector<std::string> Legacy;
    std::vector<const TypeTable*> types;  // looked up in order
    std::string Kind;                     // "" for the video library: by table
    bool Tags = false;
    std::string pickerTitle;
    bool uploads = false;  // has the upload folder Videos/"Velmora" (when home is absolute)
  };
  Media(Config config, std::filesystem::path conf, std::filesystem::path home, MediaEnv env);
  Media(const Media&) = delete;
  Media& operator=(const Media&) = delete;

  const Config& config() const { return config_; }
  const std::string& Prefix() const { return config_.Prefix; }
  const std::string& Token() const { return token_; }
  const std::filesystem::path& UpDir() const { return upDir_; }
  const MediaEnv& env() const { return env_; }
  MediaEdits* Edits() { return edits_.get(); }

  MediaKind kind(std::string_view nameOrPath) const;

  // Roots: the roots in use, with the upload folder added where no root covers it.
  std::vector<std::string> Roots();
  std::vector<std::string> userRoots();
  Status SetRoots(const std::vector<std::string>& paths);
  Status ResetRoots();
  Status removeRoot(const std::string& path);
  Status applyPick(const std::string& path, bool add);
  Status saveRootsKeepMissing(const std::vector<std::string>& paths, const std::string& picked);
  // {"ok", "folders", "default", "custom"}.
  OrderedJson folderState();
  std::filesystem::path defaultFolder() const;

  // Walks every root now.
  std::vector<MediaItem> List();
  // The walk of the last 30 seconds (or a new one), the user's edits merged in.
  std::vector<MediaItem> ListCached(bool force);
  void invalidate();

  // The resolved path of a regular file of the library inside a root; "not found" else.
  Result<std::filesystem::path> Resolve(std::string_view id);
  // The item's path before links are resolved, the key of its edits.
  Result<std::filesystem::path> keyPath(std::string_view id);
  // The item's file opened for reading, by Resolve's rules, with its resolved path.
  struct OpenItem {
    std::filesystem::path path;
    std::unique_ptr<platform::FileReader> file;
  };
  Result<OpenItem> openItem(std::string_view id);

  // Tags of a music file (cached); nothing when the file cannot be read.
  std::optional<AudioTags> tags(const std::filesystem::path& path, const platform::FileInfo& info);

  // Stores an upload read through next() (bytes into buf, 0 at the end) in the upload
  // folder. Gives the item ID ("" when no root holds it) and the stored name.
  using ReadFn = std::function<Result<size_t>(char* buf, size_t max)>;
  Result<std::pair<std::string, std::string>> SaveUpload(std::string_view name, const ReadFn& next);

 private:
  // What an ID names before the file is looked at.
  struct Named {
    std::string joined;                                     // root joined with the relative path
    std::shared_ptr<const std::filesystem::path> realRoot;  // the root with its links resolved
    std::filesystem::path rel;                              // the relative path, cleaned
  };
  Result<Named> named(std::string_view id);
  struct Resolved {
    std::filesystem::path joined;
    std::filesystem::path resolved;  // links resolved
  };
  Result<Resolved> resolve(std::string_view id);
  Result<std::shared_ptr<const std::filesystem::path>> realRoot(const std::string& root);
  // The roots file's list, with the legacy rule and the default folder applied.
  std::vector<std::string> readRoots() const;
  void useRootsLocked(std::vector<std::string> roots) REQUIRES(mu_);
  // Roots without a copy: the list is made again only when the roots change.
  std::shared_ptr<const std::vector<std::string>> rootsInUse();
  std::vector<std::string> userRootsOf(const std::vector<std::string>& roots) const;
  // Writes the roots file and installs the list (the caller holds writeMu_).
  Status install(const std::vector<std::string>& roots) REQUIRES(writeMu_);
  Status resetLocked() REQUIRES(writeMu_);
  Status setRootsLocked(const std::vector<std::string>& paths) REQUIRES(writeMu_);
  Status keepMissingLocked(const std::vector<std::string>& paths, const std::string& picked)
      REQUIRES(writeMu_);
  bool cachedCopy(std::vector<MediaItem>& out);
  uint64_t generation();
  void walkRoot(const std::string& root, int index, std::vector<MediaItem>& out);
  void removeStaleUploads();

  const Config config_;
  const std::filesystem::path conf_;
  const std::filesystem::path home_;
  const MediaEnv env_;
  const std::string token_;
  const std::filesystem::path upDir_;
  std::unique_ptr<MediaEdits> edits_;

  Mutex writeMu_;  // one roots writer from reading the list to installing the new one
  Mutex mu_;
  std::vector<std::string> roots_ GUARDED_BY(mu_);
  std::shared_ptr<const std::vector<std::string>> inUse_ GUARDED_BY(mu_);  // roots_ and the upload folder
  bool loaded_ GUARDED_BY(mu_) = false;

  Mutex walkMu_;  // callers wait for one walk instead of walking in parallel
  Mutex cmu_;
  std::vector<MediaItem> cache_ GUARDED_BY(cmu_);
  bool filled_ GUARDED_BY(cmu_) = false;
  Clock::Time cAt_ GUARDED_BY(cmu_);
  uint64_t generation_ GUARDED_BY(cmu_) = 0;  // bumped by invalidate()

  Mutex upMu_;  // the choice of an upload's final name and the move onto it

  // Roots with their links resolved, each reused for kCacheTtl: a root whose links change
  // meanwhile can only serve less, as its files must still lie inside the old place.
  struct RealRoot {
    std::shared_ptr<const std::filesystem::path> path;  // copied out of the lock, not in it
    Clock::Time at;
  };
  Mutex realMu_;
  std::unordered_map<std::string, RealRoot> realRoots_ GUARDED_BY(realMu_);
};

// The video library ("/media"), with the upload folder Videos/"Velmora" when home is absolute.
std::unique_ptr<Media> newMedia(std::filesystem::path conf, std::filesystem::path home, MediaEnv env);
// "music", "images" or "ebooks"; null for any other name.
std::unique_ptr<Media> newLibrary(std::string_view name, std::filesystem::path conf,
                                  std::filesystem::path home, MediaEnv env);

}  // namespace velmora::media
