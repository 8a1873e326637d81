#pragma once
// Fills a launcher test install with what the browser supervision needs: the stand-in
// browser in both profiles' installs, the stand-in tunnel with its configuration, the
// demo templates and the start-page extension with its home page. Shared by the end-to-end
// tests and the benchmarks.

#include <string>
#include <vector>

#include "tests/ip_echo/ip_echo.h"
#include "tests/support/launcher_install.h"

namespace velmora::testing {

// The address the tunnel's configuration names as its exit.
inline constexpr const char* kTunnelExitIP = "192.0.2.66";

// socksAddr must be the install's "socksAddr" setting.
void addBrowserInstalls(const LauncherInstall& install, const std::string& socksAddr);

// The processes running from the install's folder (the launcher, browsers, tunnel).
std::vector<platform::ProcessInfo> installProcesses(LauncherInstall& install);

// Ends every process still running from the install: the browsers outlive the launcher by
// design, and a test must not leave them behind.
void endInstallProcesses(LauncherInstall& install);

}  // namespace velmora::testing
