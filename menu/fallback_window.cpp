#include "menu/fallback_window.h"

#include "base/path.h"
#include "menu/menu_state.h"
#include "platform/webview.h"

namespace velmora::menu {

namespace {
constexpr int64_t kPingSilenceSeconds = 5;
}  // namespace

std::vector<std::string> appWindowArgs(const std::string& url, const std::filesystem::path& profileFolder) {
  return {"--app=" + url,          "--user-data-dir=" + pathToUtf8(profileFolder),
          "--window-size=960,460", "--autoplay-policy=no-user-gesture-required",
          "--no-first-run",        "--no-default-browser-check",
          "--disable-extensions"};
}

void browserWindow(platform::Processes& processes, const std::vector<std::filesystem::path>& browsers,
                   const std::string& url, const std::filesystem::path& profileFolder) {
  for (const std::filesystem::path& browser : browsers) {
    platform::SpawnOptions o;
    o.program = browser;
    o.args = appWindowArgs(url, profileFolder);
    o.detached = true;
    o.discardOutput = true;
    if (processes.spawn(o)) return;
  }
  (void)processes.spawn(platform::defaultBrowserOpen(url));
}

void waitWhilePinged(Clock& clock, const std::atomic<int64_t>& lastPing, std::stop_token stop) {
  while (clock.sleepFor(std::chrono::seconds(1), stop)) {
    if (unixSeconds(clock) - lastPing.load() > kPingSilenceSeconds) return;
  }
}

}  // namespace velmora::menu
