#include "menu/actions.h"

#include <fstream>

#include "base/path.h"
#include "menu/browsers.h"

namespace velmora::menu {
namespace fs = std::filesystem;
namespace {

Status copyFile(const fs::path& from, const fs::path& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return fail("open " + pathToUtf8(from), ErrorKind::kNotFound);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!out) return fail("create " + pathToUtf8(to));
  // Inserting an empty buffer sets failbit; an empty file still copies.
  if (in.peek() != std::ifstream::traits_type::eof()) out << in.rdbuf();
  out.close();
  if (!out || in.bad()) return fail("copy to " + pathToUtf8(to));
  return {};
}

}  // namespace

bool MenuActions::startDetached(const fs::path& program) {
  platform::SpawnOptions o;
  o.program = program;
  o.cwd = program.parent_path();
  o.detached = true;
  // Not waited for: it runs on after the menu has gone.
  auto child = env_.processes.spawn(o);
  if (!child) return false;
  MutexLock lock(mu_);
  std::erase_if(started_, [](const auto& c) { return c->waitFor(std::chrono::milliseconds(0)).has_value(); });
  started_.push_back(std::move(*child));
  return true;
}

std::string MenuActions::openVelmora() {
  const fs::path& drive = env_.layout.driveFolder;
  std::map<int, fs::path> running = browsers(env_.processes, drive, env_.folders.localAppData);
  if (!running.empty() && focus(env_.windows, running)) return "Velmora is open";
  // A browser of the user's install runs but shows no window: its own launcher takes over.
  const fs::path installed = installedVelmoraDir(env_.folders.localAppData) / exeName("Velmora");
  for (const auto& [pid, path] : running) {
    if (isVelmoraPath(path, drive, {})) continue;
    std::error_code ec;
    if (!env_.folders.localAppData.empty() && fs::exists(installed, ec)) {
      startDetached(installed);
      return "Opening Velmora\u2026";
    }
  }
  return startDetached(env_.layout.launcher()) ? "Starting Velmora\u2026" : "Velmora not found on this drive";
}

std::string MenuActions::install() {
  return startDetached(env_.layout.installer()) ? "Setup started" : "Setup not found on this drive";
}

ApkResult MenuActions::getAPK() {
  fs::path downloads =
      env_.folders.downloads.empty() ? env_.folders.home / "Downloads" : env_.folders.downloads;
  fs::path target = downloads / "VESKAR.apk";
  // A fresh Linux account may have no Downloads folder yet.
  std::error_code ec;
  fs::create_directories(downloads, ec);
  if (!copyFile(env_.layout.apk(), target)) return {"Could not copy VESKAR.apk"};
  // Explorer cannot select a file everywhere; showing its folder is what every platform can do.
  (void)env_.shell.openFolder(pathToUtf8(downloads));
  return {"Saved to Downloads", true, adbDevice(env_.processes, adb(), stop_.get_token())};
}

std::string MenuActions::installOnPhone() {
  fs::path tool = adb();
  if (tool.empty() || !adbDevice(env_.processes, tool, stop_.get_token())) return "No phone connected";
  return adbInstall(env_.processes, tool, env_.layout.apk(), stop_.get_token()) ? "Installed on phone"
                                                                                : "Install on phone failed";
}

bool MenuActions::adbStatus() { return adbDevice(env_.processes, adb(), stop_.get_token()); }

fs::path MenuActions::adb() const { return adbPath(adbCandidates(env_.layout, env_.folders, env_.env)); }

}  // namespace velmora::menu
