/*
 * Fills a temporary install with small test programs under the names the launcher starts, and
 * finds or ends whatever runs from it. addBrowserInstalls is to be called once per install, before
 * the launcher starts, as copying onto an existing file throws. The other two functions go by the
 * path of the running program, so processes of other installs are left alone.
 */
#include "tests/browser_integration/browser_install.h"

#include <fmt/format.h>

#include "base/path.h"
#include "platform/system.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace fs = std::filesystem;

void addBrowserInstalls(const LauncherInstall& install, const std::string& socksAddr) {
  const fs::path dir = install.installDir();
  fs::copy_file(binDir() / platform::exeName("fake-wireproxy"), dir / platform::exeName("wireproxy"));
  writeText(
      dir, "wireproxy.conf",
      fmt::format("[Peer]\nEndpoint = {}:51820\n[Socks5]\nBindAddress = {}\n", kTunnelExitIP, socksAddr));
  fs::copy(fs::path(VELMORA_SOURCE_DIR) / "demo" / "seaded", dir / "seaded", fs::copy_options::recursive);
  // What the policies name: the start-page extension and the home page that opens it.
  for (const char* name : {"velmora-start.xpi", "start.html"}) {
    fs::copy_file(fs::path(VELMORA_EXTENSION_DIR) / name, dir / name);
  }
  for (const char* p : {"turvaline", "uhilduv"}) {
    fs::path lw = dir / p / "LibreWolf";
    fs::create_directories(lw);
    fs::copy_file(binDir() / platform::exeName("fake-browser"), lw / platform::exeName("librewolf"));
    writeText(lw, "librewolf.cfg", "// librewolf.cfg\n");
  }
}

std::vector<platform::ProcessInfo> installProcesses(LauncherInstall& install) {
  // The closing slash keeps a sibling such as /tmp/install2 from matching /tmp/install.
  const std::u8string dir = install.installDir().lexically_normal().generic_u8string() + u8"/";
  std::vector<platform::ProcessInfo> running;
  auto table = install.processes().list();
  // To the caller, an unreadable process table looks the same as no processes.
  if (!table) return running;
  for (const platform::ProcessInfo& p : *table) {
    if (p.exePath.lexically_normal().generic_u8string().starts_with(dir)) running.push_back(p);
  }
  return running;
}

void endInstallProcesses(LauncherInstall& install) {
  // Works on one snapshot of the table; a process started after it is missed.
  for (const platform::ProcessInfo& p : installProcesses(install)) (void)install.processes().kill(p.pid);
}

}  // namespace velmora::testing
