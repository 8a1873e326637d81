/*
 * Runs the menu's routes behind a real HTTP server on a loopback port and checks that a slow
 * action still gets its reply. The request goes from fetch through the server's handler into
 * MenuRoutes and MenuActions and out to a scripted adb on a temporary drive. The server and the
 * routes get the same write timeout, which the script outlasts.
 */
#include "menu/routes.h"

#include <gtest/gtest.h>

#include "base/path.h"
#include "menu/routes.h"
#include "platform/sim/sim_window_focus.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace velmora::menu {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class NoShell final : public platform::Shell {
 public:
  Status openFolder(const std::string&) override { return {}; }
  Status open(const std::string&) override { return {}; }
};

// A phone check whose adb takes longer than the server lets a reply stall still gets its
// answer: the write limit starts once the action has finished.
TEST(MenuRoutesServer, ActionOutlastingTheWriteLimitIsStillAnswered) {
  testing::TempDir dir;
  DriveLayout layout{dir.path() / "drive"};
  const fs::path adb = layout.driveAdb();
  // Sleeps 0.4 s, four times the 100 ms write limit below, then lists one attached device, which
  // the reply reports as adb true.
  testing::writeScript(adb.parent_path(), pathToUtf8(adb.filename()),
                       "sleep 0.4\nprintf 'List of devices attached\\nX1\\tdevice\\n'\n");
  platform::UserFolders folders;
  folders.home = dir.path() / "home";
  auto processes = platform::makeProcesses();
  platform::SimWindowFocus windows({});
  NoShell shell;
  MenuActions actions({layout, folders, *processes, windows, shell,
                       [](const char*) { return std::optional<std::string>(); }});
  MenuState state;
  FakeClock clock;

  http::ServerOptions options;
  options.writeTimeout = 100ms;
  auto server = http::Server::listen("127.0.0.1:0", options);
  ASSERT_TRUE(server) << server.error().message();
  const std::string key(32, 'k');
  // The guard needs the port the system picked for ":0", so the server has to be listening before
  // the routes are built.
  MenuRoutes routes(actions, state, clock, RequestGuard((*server)->port(), key), layout.menuJson(), {},
                    options.writeTimeout);
  (*server)->serve([&routes](http::Request& r, http::ResponseWriter& w) { routes.handle(r, w); });

  HttpResponse r = http::testing::fetch("http://" + (*server)->address() + "/api/adbstatus", "POST",
                                        {{std::string(kKeyHeader), key}});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{\"adb\":true}\n");
  EXPECT_EQ(r.header("cache-control"), "no-store");
  (*server)->stop();
}

}  // namespace
}  // namespace velmora::menu
