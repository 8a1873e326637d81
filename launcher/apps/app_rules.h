#pragma once
// The pure rules of user apps: which archive and URL paths are safe, how names, emoji,
// colours and icons are cleaned, which file opens an app. No I/O, so all of it is
// table-tested and fuzzed over bytes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::apps {

inline constexpr size_t kMaxNameChars = 40;
inline constexpr size_t kMaxEmojiChars = 4;
inline constexpr size_t kMaxIconBytes = 409600;
inline constexpr std::string_view kDefaultColor = "#ff6a00";

// An archive path or URL path made safe to join below a folder: "\" read as "/", no root,
// drive, NUL or ":", lexically cleaned, no ".." left, no segment ending in "." or a blank,
// and no segment that names a Windows device. nullopt when refused.
std::optional<std::string> safeRel(std::string_view path);

// Control characters dropped, white space trimmed, at most 40 characters.
std::string cleanName(std::string_view name);
// The first 4 characters, trimmed.
std::string cleanEmoji(std::string_view emoji);
// The icon when it is a PNG, JPEG, WebP or GIF data URL of valid Base64 within 409600
// bytes; otherwise "".
std::string checkIcon(std::string_view icon);
// "#" and six hexadecimal digits.
bool isColor(std::string_view color);
// Twelve lower-case hexadecimal digits.
bool isAppId(std::string_view id);

// The start page among the kept file names: by depth, then byte order, the first
// "index.html" (any case), else the first ".html" or ".htm" page; nullopt when none.
std::optional<std::string> entryPage(std::vector<std::string> names);

}  // namespace velmora::apps
