#pragma once
// Whether another process holds a browser's profile lock file. Windows: the file cannot be
// opened for reading (a sharing violation). POSIX: another process holds an fcntl lock on
// it (F_GETLK); flock does not see those locks.

#include <filesystem>

namespace velmora::platform {

// False when the file does not exist or nobody holds it.
bool lockFileHeld(const std::filesystem::path& lockFile);

}  // namespace velmora::platform
