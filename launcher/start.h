#pragma once
// The launcher's entry: folders, log, maintenance forms, single instance, start steps,
// background tasks and the tray on the main thread.

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/common/folders.h"

namespace velmora::launcher {

// True as soon as "portable.flag" or "Velmora-Portable.ini" exists in the folder.
bool detectPortable(const std::filesystem::path& folder);

// Resolves installDir, portableMode and dataDir for the executable at exePath, with
// localAppData standing for %LOCALAPPDATA%.
Folders resolveFolders(const std::filesystem::path& exePath, const std::filesystem::path& localAppData);

// The whole program; returns the exit code.
int runLauncher(const std::vector<std::string>& argv);

}  // namespace velmora::launcher
