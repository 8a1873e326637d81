/*
 * Searches the folders of PATH in their listed order and returns the first candidate that is a
 * regular file, or an empty path when none is.
 */
#include "platform/find_program.h"

#include <string>

#include "base/strings.h"
#include "platform/system.h"
#include "platform/win32/env_var.h"
#include "platform/win32/win_error.h"

namespace velmora::platform {

std::filesystem::path findProgram(std::string_view name) {
  std::wstring path = envVar(L"PATH");
  std::string file = exeName(name);
  for (std::string_view dir : split(fromWide(path), ';')) {
    // An entry may stand in double quotes, which are not part of the folder name. The size check
    // keeps a lone quote from being cut twice.
    if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"') dir = dir.substr(1, dir.size() - 2);
    std::filesystem::path folder(toWide(dir));
    // A relative entry would mean the current folder, where anyone may plant a program.
    if (dir.empty() || !folder.is_absolute()) continue;
    std::filesystem::path candidate = folder / toWide(file);
    std::error_code ec;
    // With the error code a folder that is missing or unreadable counts as no match instead of
    // throwing, so the search goes on.
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  return {};
}

}  // namespace velmora::platform
