/*
 * Looks a folder up by scanning the text of user-dirs.dirs, and joins home with the fallback when
 * the file cannot be read or gives no usable value.
 */
#include "platform/posix/user_dirs.h"

#include <string>

#include "base/file.h"
#include "base/strings.h"

namespace velmora::platform::xdg {
namespace fs = std::filesystem;

std::optional<fs::path> userDir(std::string_view fileText, std::string_view key, const fs::path& home) {
  // With the "=" in the prefix, a longer key that merely begins with this one does not match.
  std::string prefix = std::string(key) + "=";
  for (std::string_view raw : split(fileText, '\n')) {
    std::string_view l = trimSpace(raw);
    if (!l.starts_with(prefix)) continue;
    std::string v(trimSpace(l.substr(prefix.size())));
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // Joined as text: "$HOME/Videos" with home /home/u gives /home/u/Videos, while the path
    // operator / would drop home before the absolute "/Videos".
    if (v.starts_with("$HOME")) return fs::path(home.string() + v.substr(5));
    // An empty or relative value does not end the search; a later line with the same key may still
    // answer.
    if (!v.empty() && v.front() == '/') return fs::path(v);
  }
  return std::nullopt;
}

fs::path userDirOr(const fs::path& config, const fs::path& home, std::string_view key,
                   std::string_view fallback) {
  auto text = readFile(config / "user-dirs.dirs", 1 << 20);
  if (text) {
    if (auto dir = userDir(*text, key, home)) return *dir;
  }
  return home / fallback;
}

}  // namespace velmora::platform::xdg
