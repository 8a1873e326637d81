/*
 * Finds a user's standard folders and tells whether a path lies on a removable drive. A folder
 * name is looked up in user-dirs.dirs, and any miss there falls back to the name under home; the
 * drive question is answered from sysfs by device number.
 */
#include "platform/known_folders.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <array>
#include <cstdlib>
#include <utility>

#include "base/file.h"
#include "base/strings.h"
#include "platform/posix/user_dirs.h"

namespace velmora::platform {
namespace fs = std::filesystem;
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kUserDirKeys{{
    {"Documents", "XDG_DOCUMENTS_DIR"},
    {"Pictures", "XDG_PICTURES_DIR"},
    {"Music", "XDG_MUSIC_DIR"},
    {"Videos", "XDG_VIDEOS_DIR"},
    {"Downloads", "XDG_DOWNLOAD_DIR"},
}};

fs::path configFolder(const fs::path& home) {
  // A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask.
  const char* c = std::getenv("XDG_CONFIG_HOME");
  return c != nullptr && *c == '/' ? fs::path(c) : home / ".config";
}

bool sysFlag(const fs::path& file) {
  auto text = readFile(file, 64);
  return text && trimSpace(*text) == "1";
}

}  // namespace

fs::path knownFolder(std::string_view name, const fs::path& home) {
  for (auto [known, key] : kUserDirKeys) {
    if (name != known) continue;
    auto text = readFile(configFolder(home) / "user-dirs.dirs", 1 << 20);
    if (!text) break;
    auto dir = xdg::userDir(*text, key, home);
    // Normalizing turns /a/./b into /a/b; a relative result falls through to home.
    if (dir && dir->is_absolute()) return dir->lexically_normal();
    break;
  }
  return home / name;
}

bool removableDrive(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  // Device 8:17 gives /sys/dev/block/8:17, a link that canonical resolves to the partition's
  // folder inside its disk's.
  fs::path dev = fs::path("/sys/dev/block") /
                 (std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)));
  std::error_code ec;
  // A partition carries no flag of its own; its disk, the parent folder, does.
  if (fs::exists(dev / "partition", ec)) return sysFlag(fs::canonical(dev, ec).parent_path() / "removable");
  return sysFlag(dev / "removable");
}

}  // namespace velmora::platform
