#include "platform/find_program.h"

#include <cstdlib>
#include <string>

#include "base/strings.h"
#include "platform/system.h"

namespace velmora::platform {
namespace fs = std::filesystem;

fs::path findProgram(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  const std::string file = std::string(name) + std::string(kExeSuffix);
  // Windows decides by the suffix; elsewhere the file must be marked executable.
  const fs::perms exec = kExeSuffix.empty() ? (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)
                                            : fs::perms::all;
  for (std::string_view dir : split(path, kPathListSeparator)) {
    if (dir.empty()) continue;
    fs::path candidate = fs::path(dir) / file;
    std::error_code ec;
    fs::file_status st = fs::status(candidate, ec);
    if (!ec && fs::is_regular_file(st) && (st.permissions() & exec) != fs::perms::none) return candidate;
  }
  return {};
}

}  // namespace velmora::platform
