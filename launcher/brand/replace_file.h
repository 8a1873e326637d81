#pragma once
// Moving finished temporary files over executables and archives that a running program
// may hold open, and removing what an interrupted run left behind.

#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

#include "base/clock.h"
#include "base/error.h"

namespace velmora::brand {

inline constexpr std::string_view kTmpSuffix = ".brand.tmp";
inline constexpr std::string_view kOldSuffix = ".brand.old";

// The one rename replaceFile makes; tests substitute one that acts like Windows, where a
// file held open cannot be replaced but can be renamed.
using RenameFn =
    std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>;
std::error_code plainRename(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames tmp over target, retrying 12 times with waits of 100 ms, 200 ms, ... (7.8 s in
// all); then moves the target aside to target + ".brand.old" and tmp into its place. On
// failure tmp is deleted, the old target stays and the last error is returned.
Status replaceFile(const std::filesystem::path& tmp, const std::filesystem::path& target,
                   Clock& clock = systemClock(), const RenameFn& rename = plainRename);

// Deletes "*.brand.tmp" in the folder and its "browser" folder. A "*.brand.old" file is
// deleted only when its target exists; otherwise it is the only copy and is renamed back.
void cleanup(const std::filesystem::path& browserDir);

// Writes bytes to path (created or truncated) with the permission bits given.
Status writeWhole(const std::filesystem::path& path, std::string_view bytes, std::filesystem::perms mode);

}  // namespace velmora::brand
