#pragma once
// Whole-file reads and writes for the branding tests.

#include <filesystem>
#include <string>

namespace velmora::testing {

// The file's bytes; empty when it cannot be read.
std::string slurp(const std::filesystem::path& path);
// writeText for a whole path: writes bytes to path, creating its folder.
void spit(const std::filesystem::path& path, const std::string& bytes);

}  // namespace velmora::testing
