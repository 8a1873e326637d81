#pragma once
// Handing things to the desktop: opening a folder or address the way the user's shell
// would (Windows ShellExecuteW / explorer.exe, POSIX xdg-open).

#include <memory>
#include <string>

#include "base/error.h"

namespace velmora::platform {

class Shell {
 public:
  virtual ~Shell() = default;
  // Opens a folder in the file manager ("explorer.exe <folder>").
  virtual Status openFolder(const std::string& folder) = 0;
  // Opens an address or file with its default handler.
  virtual Status open(const std::string& target) = 0;
};

std::unique_ptr<Shell> makeShell();

}  // namespace velmora::platform
