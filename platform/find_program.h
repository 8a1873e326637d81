#pragma once
// Finding a program on PATH, the way a shell would.

#include <filesystem>
#include <string_view>

namespace velmora::platform {

// The first PATH entry holding an executable file named name plus the platform's suffix;
// empty when none. Entries that are not absolute are skipped: they would mean the current
// folder, where anyone may have left a program of that name.
std::filesystem::path findProgram(std::string_view name);

}  // namespace velmora::platform
