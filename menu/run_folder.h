#pragma once
// The run's temporary folder: the web view's (or fallback browser's) profile. Each run
// holds a lock named after its folder, so a second menu's sweep leaves a live folder
// alone however old it is.

#include <filesystem>
#include <memory>

#include "base/clock.h"
#include "base/error.h"
#include "platform/instance_lock.h"

namespace velmora::menu {

inline constexpr std::string_view kRunFolderPrefix = "velmora-menu-";

struct RunFolder {
  std::filesystem::path path;
  std::unique_ptr<platform::InstanceLock> lock;  // held for the run
};

// A fresh folder in tempRoot named with the prefix and a random rest.
Result<RunFolder> makeRunFolder(const std::filesystem::path& tempRoot);

// Removes the folder, retrying for up to 30 s while the browser's children still hold
// files in it.
void cleanup(const std::filesystem::path& folder, Clock& clock);

// Removes the "velmora-menu*" folders in tempRoot other than current that were last
// modified more than 30 s ago and whose run is over. Errors are ignored.
void sweepStale(const std::filesystem::path& tempRoot, const std::filesystem::path& current, Clock& clock);

}  // namespace velmora::menu
