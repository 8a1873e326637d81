#pragma once
// The XDG user-dirs file ("user-dirs.dirs" in the configuration folder), whose lines read
// XDG_VIDEOS_DIR="$HOME/Videos". Pure text rules, so they can be table-tested.

#include <filesystem>
#include <optional>
#include <string_view>

namespace velmora::platform::xdg {

// The folder the file's text gives for key (XDG_DOWNLOAD_DIR, ...): "$HOME" at its start
// is home, other values must be absolute. nullopt when the key is absent or unusable.
std::optional<std::filesystem::path> userDir(std::string_view fileText, std::string_view key,
                                             const std::filesystem::path& home);

// The same from config/"user-dirs.dirs", else home joined with fallback.
std::filesystem::path userDirOr(const std::filesystem::path& config, const std::filesystem::path& home,
                                std::string_view key, std::string_view fallback);

}  // namespace velmora::platform::xdg
