/*
 * Holds the edits in a map that the first call loads from the JSON file and each change writes
 * back whole. A path becomes a key through editKey(), and the same key names the thumbnail file,
 * so the two stores meet without a file name being recorded. Calls that use the map take mu_ and
 * run load() before looking anything up.
 */
#include "launcher/media/media_edits.h"

#include "base/crypto.h"
#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "base/text.h"
#include "platform/atomic_write.h"
#include "platform/system.h"

namespace velmora::media {
namespace fs = std::filesystem;

OrderedJson MediaEdit::toJson() const {
  OrderedJson o = OrderedJson::object();
  setIfNotEmpty(o, "title", Title);
  setIfNotEmpty(o, "desc", Desc);
  setIfNotEmpty(o, "thumb", Thumb);
  return o;
}

std::string cleanText(std::string_view text, size_t limit, bool keepLineFeeds) {
  std::u32string out;
  for (char32_t cp : codePoints(dropInvalidUtf8(text))) {
    if (cp == '\n' && keepLineFeeds) {
      out += cp;
    } else if (cp == '\t' || cp == '\r' || cp == '\n') {
      // Each one gives its own blank: "a\r\nb" becomes "a", two blanks and "b", or with line feeds
      // kept "a", a blank, a line feed and "b".
      out += ' ';
    } else if (cp >= 0x20 && cp != 0x7F) {
      out += cp;
    }
  }
  // Trimmed before the cut, so blanks at the start do not use up the limit.
  return firstChars(trimSpaceUnicode(toUtf8(out)), limit);
}

std::string editKey(const fs::path& path) {
  std::string key = pathToUtf8(path.lexically_normal());
  return platform::kWindowsPaths ? toLowerAscii(key) : key;
}

std::string thumbName(std::string_view key) {
  auto digest = crypto::sha256(key);
  return hexLower(std::string_view(reinterpret_cast<const char*>(digest.data()), 16)) + ".img";
}

std::string thumbType(std::string_view b) {
  if (b.size() > 3 && b.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  if (b.size() > 7 && b.starts_with(std::string_view("\x89PNG\r\n\x1A\n", 8))) return "image/png";
  // Bytes 4 to 7 hold the RIFF length, which differs from file to file and is skipped.
  if (b.size() > 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return "image/webp";
  return "";
}

MediaEdits::MediaEdits(const fs::path& dataDir, const std::string& store, Clock& clock)
    : file_(dataDir / (store + "-edits.json")), dir_(dataDir / (store + "-thumbs")), clock_(clock) {}

void MediaEdits::load() {
  if (loaded_) return;
  // Set before reading, so a missing or broken file is tried once; the store then starts empty and
  // the next save() replaces the file.
  loaded_ = true;
  auto text = readFile(file_, 64 << 20);
  if (!text) return;
  auto doc = parseJson(*text);
  if (!doc || !doc->is_object()) return;
  for (const auto& [key, v] : doc->items()) {
    MediaEdit e;
    e.Title = memberString(v, "title");
    e.Desc = memberString(v, "desc");
    if (const Json* t = findMember(v, "thumb"); t != nullptr && t->is_number_integer())
      e.Thumb = t->get<int64_t>();
    if (!e.empty()) m_[key] = std::move(e);
  }
}

Status MediaEdits::save() {
  OrderedJson doc = OrderedJson::object();  // m_ is sorted, so the keys are too
  for (const auto& [key, e] : m_) doc[key] = e.toJson();
  std::error_code ec;
  // A failure here needs no check of its own: without the folder the write below fails and reports
  // it.
  fs::create_directories(file_.parent_path(), ec);
  auto r = writeFileAtomic(file_, encodeJson(doc, 1), AtomicWrite{".tmp", fs::perms(0644), true});
  if (!r) return fail(r.error());
  return {};
}

void MediaEdits::put(const std::string& key, const MediaEdit& e) {
  if (e.empty()) {
    m_.erase(key);
  } else {
    m_[key] = e;
  }
}

std::optional<MediaEdit> MediaEdits::Get(const fs::path& path) {
  MutexLock lock(mu_);
  load();
  auto it = m_.find(editKey(path));
  if (it == m_.end()) return std::nullopt;
  return it->second;
}

Result<MediaEdit> MediaEdits::Set(const fs::path& path, std::string_view title, std::string_view desc) {
  MutexLock lock(mu_);
  load();
  std::string key = editKey(path);
  // Starting from the stored entry keeps its thumbnail time, as only the texts are replaced.
  MediaEdit e = m_.contains(key) ? m_[key] : MediaEdit{};
  e.Title = cleanText(title, kTitleChars, false);
  e.Desc = cleanText(desc, kDescChars, true);
  put(key, e);
  if (auto s = save(); !s) return fail(s.error());
  return e;
}

Result<MediaEdit> MediaEdits::SetThumb(const fs::path& path, std::optional<std::string_view> image) {
  MutexLock lock(mu_);
  load();
  std::string key = editKey(path);
  MediaEdit e = m_.contains(key) ? m_[key] : MediaEdit{};
  fs::path thumb = dir_ / thumbName(key);
  std::error_code ec;
  if (image) {
    if (thumbType(*image).empty()) return fail("unsupported image");
    fs::create_directories(dir_, ec);
    if (ec) return fail(fsError("mkdir " + pathToUtf8(dir_), ec));
    // The image goes to disk before the entry records it, so a failed write leaves the entry
    // unchanged.
    auto w = writeFileAtomic(thumb, *image, AtomicWrite{".tmp", fs::perms(0644), false});
    if (!w) return fail(w.error());
    e.Thumb =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_.wallNow().time_since_epoch()).count();
  } else {
    // A thumbnail that is not there is no error. With no title or description left, put() then
    // drops the whole entry.
    fs::remove(thumb, ec);
    e.Thumb = 0;
  }
  put(key, e);
  if (auto s = save(); !s) return fail(s.error());
  return e;
}

Status MediaEdits::Reset(const fs::path& path) {
  MutexLock lock(mu_);
  load();
  std::string key = editKey(path);
  std::error_code ec;
  fs::remove(dir_ / thumbName(key), ec);
  m_.erase(key);
  return save();
}

// Needs no lock, as dir_ never changes. The file may not exist.
fs::path MediaEdits::thumbPath(const fs::path& path) const { return dir_ / thumbName(editKey(path)); }

}  // namespace velmora::media
