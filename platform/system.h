#pragma once
// Facts about this process and user: where the executable lives, the user's folders, the
// long form of a path.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

// Paths of this platform use backslashes, drive letters and fold case.
#ifdef _WIN32
inline constexpr bool kWindowsPaths = true;
#else
inline constexpr bool kWindowsPaths = false;
#endif

// Executable file names carry the platform's suffix.
inline constexpr std::string_view kExeSuffix = kWindowsPaths ? ".exe" : "";
// A program's file name on this platform ("librewolf" → "librewolf.exe" on Windows).
inline std::string exeName(std::string_view base) { return std::string(base) + std::string(kExeSuffix); }

std::filesystem::path executablePath();

// Windows: GetLongPathNameW (8.3 names expanded); the path unchanged when that fails.
// POSIX has no short names: the path unchanged.
std::filesystem::path longPath(const std::filesystem::path& p);

struct UserFolders {
  std::filesystem::path home;          // USERPROFILE; POSIX $HOME
  std::filesystem::path localAppData;  // LOCALAPPDATA; POSIX $XDG_DATA_HOME or ~/.local/share
  std::filesystem::path config;        // POSIX $XDG_CONFIG_HOME or ~/.config
  std::filesystem::path runtime;       // POSIX $XDG_RUNTIME_DIR or /tmp/velmora-<uid>
  std::filesystem::path downloads;     // the Downloads known folder (XDG user-dirs)
};
UserFolders userFolders();

std::string hostName();

// This process's environment as "NAME=value" entries.
std::vector<std::string> environment();

}  // namespace velmora::platform
