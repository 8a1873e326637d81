// velmoramenu: the installation drive's menu. Serves its page on loopback and shows it in
// a native window, or in a browser window while the page keeps pinging.

#include <filesystem>
#include <thread>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/settings.h"
#include "http/http.h"
#include "menu/actions.h"
#include "menu/fallback_window.h"
#include "menu/native_window.h"
#include "menu/page_assets.h"
#include "menu/qr_png.h"
#include "menu/routes.h"
#include "menu/run_folder.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/system.h"
#include "platform/webview.h"
#include "platform/window_focus.h"

namespace fs = std::filesystem;
using namespace velmora;
using namespace velmora::menu;

int main() {
  Clock& clock = systemClock();
  DriveLayout layout{platform::executablePath().parent_path()};
  Settings settings = loadSettings(layout.driveFolder / "settings.json");
  std::string qr = makeQrPng(settings.webAddress).value_or(std::string());

  const http::ServerOptions serverOptions;
  auto server = http::Server::listen("127.0.0.1:0", serverOptions);
  if (!server) return 0;
  const uint16_t port = (*server)->port();
  const std::string key = crypto::randomHex(16);

  std::unique_ptr<platform::Processes> processes = platform::makeProcesses();
  std::unique_ptr<platform::WindowFocus> windows = platform::makeWindowFocus();
  std::unique_ptr<platform::Shell> shell = platform::makeShell();
  MenuState state;
  MenuActions actions({layout, platform::userFolders(), *processes, *windows, *shell, processEnv()});
  MenuRoutes routes(actions, state, clock, RequestGuard(port, key), layout.menuJson(),
                    {pageWithHost(assets::kIndexHtml, settings.webAddress), std::move(qr)},
                    serverOptions.writeTimeout);
  (*server)->serve([&routes](http::Request& r, http::ResponseWriter& w) { routes.handle(r, w); });

  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/?k=" + key;
  std::error_code ec;
  const fs::path tempRoot = fs::temp_directory_path(ec);
  auto runFolder = makeRunFolder(tempRoot);
  const fs::path profile = runFolder ? runFolder->path : fs::path();
  std::jthread sweep([&] { sweepStale(tempRoot, profile, clock); });

  if (!runNative(platform::createWebView, url, profile, state, clock)) {
    state.lastPing = unixSeconds(clock) + kFirstPingGrace.count();
    browserWindow(*processes, platform::appWindowBrowsers(), url, profile);
    waitWhilePinged(clock, state.lastPing);
  }
  if (!profile.empty()) cleanup(profile, clock);
  actions.stop();   // a hung adb ends now instead of holding the server's shutdown
  server->reset();  // no request may outlive the routes it runs on
  return 0;
}
