#pragma once
// The user's own titles, descriptions and thumbnails of a library's items, kept beside the
// media files rather than in them: "<store>-edits.json" maps each item's key to its edit,
// and "<store>-thumbs" holds one thumbnail file per key. Thread-safe: one mutex serialises
// loading, lookups and changes, the thumbnail writes included.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/error.h"
#include "base/json.h"
#include "base/mutex.h"

namespace velmora::media {

struct MediaEdit {
  std::string Title;  // at most 200 characters, one line
  std::string Desc;   // at most 5000 characters, line feeds kept
  int64_t Thumb = 0;  // when the thumbnail was stored, Unix milliseconds; 0 none
  bool empty() const { return Title.empty() && Desc.empty() && Thumb == 0; }
  OrderedJson toJson() const;
};

inline constexpr size_t kTitleChars = 200;
inline constexpr size_t kDescChars = 5000;
inline constexpr uint64_t kThumbLimit = 3 << 20;

// Valid UTF-8 only; tab, carriage return and (unless kept) line feeds become blanks; other
// control characters go; trimmed; cut to limit characters.
std::string cleanText(std::string_view text, size_t limit, bool keepLineFeeds);

// The key of an item's path: cleaned lexically; lower-cased where paths fold case.
std::string editKey(const std::filesystem::path& path);
// The thumbnail file name of a key: 16 bytes of its SHA-256 in hex, and ".img".
std::string thumbName(std::string_view key);
// "image/jpeg", "image/png" or "image/webp" by the first bytes; "" for anything else.
std::string thumbType(std::string_view bytes);

class MediaEdits {
 public:
  // dataDir/"<store>-edits.json" and dataDir/"<store>-thumbs".
  MediaEdits(const std::filesystem::path& dataDir, const std::string& store, Clock& clock);

  std::optional<MediaEdit> Get(const std::filesystem::path& path);
  Result<MediaEdit> Set(const std::filesystem::path& path, std::string_view title, std::string_view desc);
  // Stores image (which must be JPEG, PNG or WebP) or, given nothing, removes the thumbnail.
  Result<MediaEdit> SetThumb(const std::filesystem::path& path, std::optional<std::string_view> image);
  Status Reset(const std::filesystem::path& path);
  std::filesystem::path thumbPath(const std::filesystem::path& path) const;

 private:
  void load() REQUIRES(mu_);
  Status save() REQUIRES(mu_);
  // Stores the entry, or drops it when it holds nothing.
  void put(const std::string& key, const MediaEdit& e) REQUIRES(mu_);

  const std::filesystem::path file_;
  const std::filesystem::path dir_;
  Clock& clock_;
  Mutex mu_;
  bool loaded_ GUARDED_BY(mu_) = false;
  std::map<std::string, MediaEdit> m_ GUARDED_BY(mu_);
};

}  // namespace velmora::media
