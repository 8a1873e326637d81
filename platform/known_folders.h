#pragma once
// Where the user's standard folders are and what kind of drive a folder lies on.
// Windows: SHGetKnownFolderPath and GetDriveTypeW. POSIX: the XDG user-dirs file and
// /sys/dev/block/<major>:<minor>/removable of the folder's device.

#include <filesystem>
#include <string_view>

namespace velmora::platform {

// The known folder "Documents", "Pictures", "Music", "Videos" or "Downloads", cleaned. Any
// other name, a lookup failure or a relative answer gives home joined with the name.
std::filesystem::path knownFolder(std::string_view name, const std::filesystem::path& home);

// The folder lies on a removable drive (a USB stick, a card). False when it cannot be told.
bool removableDrive(const std::filesystem::path& path);

}  // namespace velmora::platform
