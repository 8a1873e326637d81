#pragma once
// The Android debug bridge: where to find it, whether a phone is attached, installing.

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "menu/drive_layout.h"
#include "platform/process.h"
#include "platform/system.h"

namespace velmora::menu {

// Reads an environment variable; nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
EnvLookup processEnv();

// The places adb is looked for, in order: the drive's copy, the usual SDK folders, the
// WinGet links and two fixed folders at the root of the system drive. A place built on a
// folder that is unknown or relative (an unset variable, no home) is left out rather than
// tried relative to the current folder.
std::vector<std::filesystem::path> adbCandidates(const DriveLayout& layout,
                                                 const platform::UserFolders& folders, const EnvLookup& env);

// The first candidate that exists, else "adb" on PATH; empty when there is none.
std::filesystem::path adbPath(const std::vector<std::filesystem::path>& candidates);

// Output of "adb devices": after the header line, some line ends in "device" (attached
// and authorised; "unauthorized" and "offline" do not count).
bool listsAttachedDevice(std::string_view devicesOutput);

// Runs "adb devices"; false without adb, when it cannot run, or when it hangs past its limit
// or until stop.
bool adbDevice(platform::Processes& processes, const std::filesystem::path& adb, std::stop_token stop = {});

// Runs "adb install -r apk"; true when the combined output says "Success".
bool adbInstall(platform::Processes& processes, const std::filesystem::path& adb,
                const std::filesystem::path& apk, std::stop_token stop = {});

}  // namespace velmora::menu
