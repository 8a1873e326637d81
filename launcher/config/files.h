#pragma once
// Reading templates and writing targets, shared by the sync operations.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velmora::config::internal {

// Templates and browser files are small; anything larger is not ours.
inline constexpr uint64_t kMaxTextBytes = 16 << 20;

// installDir/seaded/<name>.
Result<std::string> readTemplate(const std::filesystem::path& installDir, std::string_view name);

// Creates folder (and parents) and writes folder/name atomically; false when it already
// held the text.
Result<bool> writeTarget(const std::filesystem::path& folder, std::string_view name, std::string_view text);

}  // namespace velmora::config::internal
