#pragma once
// "menu.json": the page's sound setting, kept on the drive.

#include <filesystem>
#include <string>

#include "base/error.h"

namespace velmora::menu {

// The file's bytes as they are (the page reads them), or {"mute":false} when unreadable.
std::string readMenuConfig(const std::filesystem::path& file);

// Replaces the file with exactly {"mute":true} or {"mute":false}. Fails on a read-only drive.
Status writeMute(const std::filesystem::path& file, bool mute);

}  // namespace velmora::menu
