#pragma once
// Finds a program on PATH, as a shell would.

#include <filesystem>
#include <optional>
#include <string>

namespace velmora::platform {

std::optional<std::filesystem::path> which(const std::string& program);

}  // namespace velmora::platform
