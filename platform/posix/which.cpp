#include "platform/posix/which.h"

#include <unistd.h>

#include <cstdlib>

#include "base/strings.h"

namespace velmora::platform {

std::optional<std::filesystem::path> which(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  for (auto dir : split(path, ':')) {
    // An empty entry would mean the current folder, where anyone may plant a program.
    if (dir.empty() || dir.front() != '/') continue;
    std::filesystem::path candidate = std::filesystem::path(dir) / program;
    if (::access(candidate.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(candidate))
      return candidate;
  }
  return std::nullopt;
}

}  // namespace velmora::platform
