#pragma once
// The launcher log file: kept under 1 MiB by starting over, and always beginning with the
// UTF-8 byte-order mark so editors on Windows read it as UTF-8.

#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace velmora::launcher {

inline constexpr uintmax_t kMaxLogBytes = 1048576;

// The file opened for appending, or nullptr when it cannot be opened.
std::FILE* openLog(const std::filesystem::path& path);

}  // namespace velmora::launcher
