#pragma once
// SHGetKnownFolderPath of one folder id, empty when the shell has no answer.

#include <filesystem>

// clang-format off
#include "platform/win32/win_api.h"
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

namespace velmora::platform {

std::filesystem::path knownFolderPath(REFKNOWNFOLDERID id);

}  // namespace velmora::platform
