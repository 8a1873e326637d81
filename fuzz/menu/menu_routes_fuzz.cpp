// A raw request to the menu's server as any local program or web page may send it, through
// the server and the route dispatch: the guard (Host, Origin, the run's key), the body
// limit, every route and action, on a drive folder with nothing to start. The menu answers
// with a status line or closes, and goes on serving its page.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "http/http.h"
#include "menu/actions.h"
#include "menu/routes.h"
#include "platform/shell.h"
#include "platform/sim/sim_processes.h"
#include "platform/sim/sim_window_focus.h"
#include "tests/support/os_helpers.h"
#include "tests/support/temp_dir.h"

namespace {
using namespace velmora;
using namespace std::chrono_literals;

// The seeds name this port and key; the server itself listens elsewhere.
constexpr uint16_t kGuardPort = 8080;
constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";

class NoShell final : public platform::Shell {
 public:
  Status openFolder(const std::string&) override { return {}; }
  Status open(const std::string&) override { return {}; }
};

struct Menu {
  testing::TempDir dir;
  menu::DriveLayout layout{dir.path() / "drive"};
  platform::SimProcesses processes;
  platform::SimWindowFocus windows{{}};
  NoShell shell;
  std::unique_ptr<menu::MenuActions> actions;
  menu::MenuState state;
  FakeClock clock;
  std::unique_ptr<menu::MenuRoutes> routes;
  std::unique_ptr<http::Server> server;

  Menu() {
    platform::UserFolders folders;
    folders.home = dir.path() / "home";
    folders.localAppData = dir.path() / "local";
    actions = std::make_unique<menu::MenuActions>(
        menu::MenuEnv{layout, folders, processes, windows, shell,
                      [](const char*) { return std::optional<std::string>(); }});
    http::ServerOptions options;
    options.readHeaderTimeout = 1s;
    options.idleTimeout = 1s;
    routes = std::make_unique<menu::MenuRoutes>(
        *actions, state, clock, menu::RequestGuard(kGuardPort, std::string(kKey)), layout.menuJson(),
        menu::RouteAssets{"<p>menu</p>", "PNG"}, options.writeTimeout);
    auto s = http::Server::listen("127.0.0.1:0", options);
    if (!s) __builtin_trap();
    server = std::move(*s);
    server->serve([this](http::Request& r, http::ResponseWriter& w) { routes->handle(r, w); });
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Menu menu;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string got = testing::exchangeOnLoopback(menu.server->port(), input, 5s);
  if (!testing::startsLikeHttpReply(got)) {
    std::fprintf(stderr, "the reply has no status line: %s\n", got.c_str());
    __builtin_trap();
  }
  // The fuzzer's timer signal may cut one exchange short; a menu that stopped serving fails
  // every try.
  std::string page;
  for (int i = 0; i < 3 && !page.starts_with("HTTP/1.1 200 "); i++) {
    page = testing::exchangeOnLoopback(
        menu.server->port(), "GET / HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nConnection: close\r\n\r\n", 5s);
  }
  if (!page.starts_with("HTTP/1.1 200 ") || !page.ends_with("<p>menu</p>")) {
    std::fprintf(stderr, "after that input the page came as: %s\n", page.c_str());
    __builtin_trap();
  }
  return 0;
}
