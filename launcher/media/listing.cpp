// Walking a library's roots into items, the short-lived listing cache, and turning an item
// ID back into a file safely.
#include <algorithm>

#include "base/base64.h"
#include "base/path.h"
#include "launcher/media/media.h"
#include "platform/file_info.h"
#include "platform/no_follow_open.h"
#include "platform/system.h"

namespace velmora::media {
namespace fs = std::filesystem;
namespace {

// Lexically inside: the relative path from root can be computed and does not climb out.
bool inside(const fs::path& path, const fs::path& root) {
  fs::path rel = path.lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

Error notFoundError() { return Error("not found", ErrorKind::kNotFound); }

// rel with the system's separators when it is plain: relative, every part a name (not
// empty, "." or ".."), and on Windows without a drive, ":" or "\". Joined to a clean root,
// such a path is already normal and inside it, so a request for a file needs none of the
// lexical work the general case costs.
std::optional<std::string> plainRelative(std::string_view rel) {
  if (rel.empty() || rel.front() == '/') return std::nullopt;
  if (platform::kWindowsPaths && rel.find_first_of(":\\") != std::string_view::npos) return std::nullopt;
  for (size_t start = 0; start <= rel.size();) {
    size_t end = std::min(rel.find('/', start), rel.size());
    std::string_view part = rel.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    start = end + 1;
  }
  std::string out(rel);
  const auto sep = static_cast<char>(fs::path::preferred_separator);
  std::replace(out.begin(), out.end(), '/', sep);
  return out;
}

}  // namespace

OrderedJson MediaItem::toJson() const {
  OrderedJson o{{"id", ID},     {"name", Name}, {"folder", Folder},
                {"root", Root}, {"size", Size}, {"mtime", Mtime}};
  setIfNotEmpty(o, "lib", Lib);
  o["kind"] = Kind;
  o["playable"] = Playable;
  setIfNotEmpty(o, "title", Title);
  setIfNotEmpty(o, "artist", Artist);
  setIfNotEmpty(o, "album", Album);
  setIfNotEmpty(o, "art", Art);
  setIfNotEmpty(o, "ctitle", CTitle);
  setIfNotEmpty(o, "desc", Desc);
  setIfNotEmpty(o, "thumb", Thumb);
  return o;
}

std::string mediaID(int root, std::string_view rel) {
  return std::to_string(root) + "." + crypto::base64UrlRawEncode(rel);
}

std::optional<AudioTags> Media::tags(const fs::path& path, const platform::FileInfo& info) {
  AudioTags t;
  if (!tagCache().tags(path, info.size, info.mtimeNs, t)) return std::nullopt;
  return t;
}

void Media::walkRoot(const std::string& rootText, int index, std::vector<MediaItem>& out) {
  const std::string upText = upDir_.empty() ? "" : pathToUtf8(upDir_);
  auto isUploadFolder = [&](const fs::path& dir) {
    return !upText.empty() && samePath(pathToUtf8(dir), upText);
  };
  int count = 0;
  auto ours = [this](std::string_view name) { return !kind(name).kind.empty(); };
  // Depth-first in lexical order of names; rel is the folder's path from the root with a
  // trailing "/" ("" at the top); uploads says the folder is the upload folder or lies in
  // it. The walk of a root ends at its cap.
  std::function<void(const fs::path&, const std::string&, bool)> walk = [&](const fs::path& dir,
                                                                            const std::string& rel,
                                                                            bool uploads) {
    auto entries = platform::scanFolder(dir, ours);
    if (!entries) return;
    std::sort(entries->begin(), entries->end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    for (auto& e : *entries) {
      if (count >= kWalkCap) return;
      if (e.info.folder) {
        if (e.name.starts_with(".")) continue;
        const fs::path sub = dir / utf8Path(e.name);
        walk(sub, rel + e.name + "/", uploads || isUploadFolder(sub));
        continue;
      }
      if (!e.info.regular || !e.sized) continue;
      MediaKind k = kind(e.name);
      if (k.kind.empty()) continue;
      count++;
      MediaItem item;
      item.ID = mediaID(index, rel + e.name);
      item.Folder = rel.empty() ? "" : rel.substr(0, rel.size() - 1);
      item.Root = index;
      item.Size = static_cast<int64_t>(e.info.size);
      item.Mtime = e.info.mtimeNs / 1'000'000;
      if (uploads) item.Lib = "Uploads";
      item.Playable = playable(extensionOf(e.name), k.kind);
      item.Kind = std::move(k.kind);
      if (config_.Tags) {
        if (auto t = tags(dir / utf8Path(e.name), e.info)) {
          item.Title = t->Title;
          item.Artist = t->Artist;
          item.Album = t->Album;
          item.Art = t->ArtLen > 0;
        }
      }
      item.Name = std::move(e.name);
      out.push_back(std::move(item));
    }
  };
  const fs::path root = utf8Path(rootText);
  walk(root, "", isUploadFolder(root));
}

std::vector<MediaItem> Media::List() {
  std::vector<MediaItem> items;
  auto roots = Roots();
  for (size_t i = 0; i < roots.size(); i++) walkRoot(roots[i], static_cast<int>(i), items);
  std::stable_sort(items.begin(), items.end(),
                   [](const auto& a, const auto& b) { return a.Mtime > b.Mtime; });
  return items;
}

uint64_t Media::generation() {
  MutexLock lock(cmu_);
  return generation_;
}

void Media::invalidate() {
  MutexLock lock(cmu_);
  cache_.clear();
  filled_ = false;
  generation_++;
}

bool Media::cachedCopy(std::vector<MediaItem>& out) {
  MutexLock lock(cmu_);
  if (!filled_ || env_.clock->now() - cAt_ > kCacheTtl) return false;
  out = cache_;
  return true;
}

std::vector<MediaItem> Media::ListCached(bool force) {
  std::vector<MediaItem> items;
  if (force || !cachedCopy(items)) {
    MutexLock walking(walkMu_);
    // A walk that ended while this caller waited serves it too.
    if (force || !cachedCopy(items)) {
      for (int attempt = 0;; attempt++) {
        uint64_t gen = generation();
        items = List();
        MutexLock lock(cmu_);
        // Roots changed during the walk: its result may name old roots, so walk again
        // (a few times at most; the last result is kept either way).
        if (generation_ == gen || attempt == 2) {
          cache_ = items;
          filled_ = true;
          cAt_ = env_.clock->now();
          break;
        }
      }
    }
  }
  auto roots = Roots();
  for (auto& item : items) {
    if (item.Root < 0 || static_cast<size_t>(item.Root) >= roots.size()) continue;
    fs::path path =
        utf8Path(roots[static_cast<size_t>(item.Root)]) / utf8Path(item.Folder) / utf8Path(item.Name);
    if (auto e = edits_->Get(path.lexically_normal())) {
      item.CTitle = e->Title;
      item.Desc = e->Desc;
      item.Thumb = e->Thumb;
    }
  }
  return items;
}

std::optional<MediaIDParts> parseMediaID(std::string_view id) {
  size_t dot = id.find('.');
  // Nine digits already exceed any number of roots.
  if (dot == std::string_view::npos || dot == 0 || dot > 9) return std::nullopt;
  std::string_view num = id.substr(0, dot);
  if (!std::all_of(num.begin(), num.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  auto decoded = crypto::base64UrlRawDecode(id.substr(dot + 1));
  if (!decoded || decoded->empty() || decoded->find('\0') != std::string::npos) return std::nullopt;
  return MediaIDParts{std::stoul(std::string(num)), std::move(*decoded)};
}

Result<std::shared_ptr<const fs::path>> Media::realRoot(const std::string& root) {
  const Clock::Time now = env_.clock->now();
  std::shared_ptr<const fs::path> cached;
  {
    MutexLock lock(realMu_);
    if (auto it = realRoots_.find(root); it != realRoots_.end() && now - it->second.at <= kCacheTtl)
      cached = it->second.path;
  }
  if (cached) return cached;
  std::error_code ec;
  auto real = std::make_shared<const fs::path>(fs::canonical(utf8Path(root), ec));
  if (ec) return fail(notFoundError());  // an unplugged root is looked at again next time
  MutexLock lock(realMu_);
  realRoots_[root] = {real, now};
  return real;
}

Result<Media::Named> Media::named(std::string_view id) {
  auto parts = parseMediaID(id);
  if (!parts) return fail(notFoundError());
  const size_t n = parts->root;
  auto roots = rootsInUse();
  if (n >= roots->size()) return fail(notFoundError());
  const std::string& rootText = (*roots)[n];
  std::string joined;
  fs::path cleanRel;
  if (auto plain = plainRelative(parts->rel)) {
    const auto sep = static_cast<char>(fs::path::preferred_separator);
    joined = rootText.ends_with(sep) ? rootText + *plain : rootText + sep + *plain;
    cleanRel = utf8Path(*plain);
  } else {
    const fs::path rel = utf8Path(parts->rel);
    if (rel.is_absolute() || rel.has_root_name() || rel.has_root_directory()) return fail(notFoundError());
    const fs::path root = utf8Path(rootText);
    fs::path normal = (root / rel).lexically_normal();
    if (!inside(normal, root)) return fail(notFoundError());
    cleanRel = normal.lexically_relative(root);
    joined = pathToUtf8(normal);
  }
  if (kind(joined).kind.empty()) return fail(notFoundError());
  auto real = realRoot(rootText);
  if (!real) return fail(real.error());
  return Named{std::move(joined), std::move(*real), std::move(cleanRel)};
}

Result<Media::Resolved> Media::resolve(std::string_view id) {
  auto name = named(id);
  if (!name) return fail(name.error());
  const fs::path joined = utf8Path(name->joined);
  std::error_code ec;
  fs::path realFile = fs::canonical(joined, ec);
  if (ec || !inside(realFile, *name->realRoot)) return fail(notFoundError());
  // The type is served by the target's name, so a link must not turn a clip into a page.
  if (kind(pathToUtf8(realFile)).kind.empty()) return fail(notFoundError());
  auto info = platform::fileInfoNoFollow(realFile);
  if (!info || !info->regular) return fail(notFoundError());
  return Resolved{joined, realFile};
}

Result<fs::path> Media::Resolve(std::string_view id) {
  auto r = resolve(id);
  if (!r) return fail(r.error());
  return r->resolved;
}

Result<Media::OpenItem> Media::openItem(std::string_view id) {
  auto name = named(id);
  if (!name) return fail(name.error());
  // With no link below its root the file is the resolved root joined with its path, so
  // opening that without following any link settles every rule at once.
  fs::path direct = *name->realRoot / name->rel;
  if (auto f = platform::openFileReaderNoLinks(direct)) return OpenItem{std::move(direct), std::move(*f)};
  auto path = Resolve(id);
  if (!path) return fail(path.error());
  // The resolved path has no links left; opening without following keeps it so.
  auto f = platform::openFileReaderNoFollow(path->parent_path(), path->filename());
  if (!f) return fail(notFoundError());
  return OpenItem{*path, std::move(*f)};
}

Result<fs::path> Media::keyPath(std::string_view id) {
  auto r = resolve(id);
  if (!r) return fail(r.error());
  return r->joined;
}

}  // namespace velmora::media
