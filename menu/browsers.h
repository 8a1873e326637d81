#pragma once
// This product's running browsers: the drive's portable copy and the user's install.

#include <filesystem>
#include <map>

#include "platform/process.h"
#include "platform/window_focus.h"

namespace velmora::menu {

// The executable lies inside driveFolder/Velmora/ or localAppData/Programs/Velmora/.
bool isVelmoraPath(const std::filesystem::path& exe, const std::filesystem::path& driveFolder,
                   const std::filesystem::path& localAppData);

// Browser processes of this product by process id: executables named "librewolf" or, in a
// branded install, "Velmora" (plus the platform's suffix) whose path isVelmoraPath. A
// failed process listing gives none.
std::map<int, std::filesystem::path> browsers(platform::Processes& processes,
                                              const std::filesystem::path& driveFolder,
                                              const std::filesystem::path& localAppData);

// Brings the first visible, titled top-level window of one of the processes to the front,
// restoring it when minimised. False when there is none.
bool focus(platform::WindowFocus& windows, const std::map<int, std::filesystem::path>& processes);

}  // namespace velmora::menu
