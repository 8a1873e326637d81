#include "tests/browser_integration/browser_install.h"

#include <fmt/format.h>

#include "base/path.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace fs = std::filesystem;

void addBrowserInstalls(const LauncherInstall& install, const std::string& socksAddr) {
  const fs::path dir = install.installDir();
  fs::copy_file(binDir() / "fake-wireproxy", dir / "wireproxy");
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
    fs::copy_file(binDir() / "fake-browser", lw / "librewolf");
    writeText(lw, "librewolf.cfg", "// librewolf.cfg\n");
  }
}

void endInstallProcesses(LauncherInstall& install) {
  std::string prefix = pathToUtf8(install.installDir()) + "/";
  auto table = install.processes().list();
  if (!table) return;
  for (const platform::ProcessInfo& p : *table) {
    if (pathToUtf8(p.exePath).starts_with(prefix)) (void)install.processes().kill(p.pid);
  }
}

}  // namespace velmora::testing
