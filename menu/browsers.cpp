#include "menu/browsers.h"

#include <array>
#include <string>
#include <string_view>

#include "base/path.h"
#include "base/strings.h"
#include "menu/drive_layout.h"
#include "platform/system.h"

namespace velmora::menu {
namespace fs = std::filesystem;
namespace {

std::string comparable(const fs::path& p) {
  return platform::kWindowsPaths ? toLowerAscii(pathToUtf8(p)) : pathToUtf8(p);
}

bool under(const std::string& path, const fs::path& folder) {
  if (folder.empty()) return false;
  std::string prefix = comparable(folder) + static_cast<char>(fs::path::preferred_separator);
  return path.starts_with(prefix);
}

bool isBrowserName(std::string_view base) {
  // The branded install renames the executable; both names are ours.
  static const std::array<std::string, 2> kNames = {exeName("librewolf"), exeName("Velmora")};
  for (const std::string& name : kNames) {
    if (equalFoldAscii(base, name)) return true;
  }
  return false;
}

}  // namespace

bool isVelmoraPath(const fs::path& exe, const fs::path& driveFolder, const fs::path& localAppData) {
  std::string path = comparable(exe);
  return under(path, driveFolder / "Velmora") ||
         (!localAppData.empty() && under(path, installedVelmoraDir(localAppData)));
}

std::map<int, fs::path> browsers(platform::Processes& processes, const fs::path& driveFolder,
                                 const fs::path& localAppData) {
  std::map<int, fs::path> found;
  auto all = processes.list();
  if (!all) return found;
  for (const platform::ProcessInfo& p : *all) {
    if (!isBrowserName(p.exeName) || p.exePath.empty()) continue;
    if (isVelmoraPath(p.exePath, driveFolder, localAppData)) found.emplace(p.pid, p.exePath);
  }
  return found;
}

bool focus(platform::WindowFocus& windows, const std::map<int, fs::path>& processes) {
  auto all = windows.topWindows();
  if (!all) return false;
  for (const platform::TopWindow& w : *all) {
    if (!processes.contains(w.pid) || !w.visible || w.title.empty()) continue;
    if (w.minimised) windows.restore(w.handle);
    windows.bringToFront(w.handle);
    return true;
  }
  return false;
}

}  // namespace velmora::menu
