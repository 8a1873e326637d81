// The real launcher from a demo install on Wine's desktop, driven as a person would: its
// notification icon and menu, its balloons and message boxes, the stand-in browser's
// windows it opens and styles, and its exit from the menu, after which nothing of the
// install runs once the browsers are closed.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <thread>

#include "base/file.h"
#include "base/json.h"
#include "base/path.h"
#include "platform/dialogs.h"
#include "platform/system.h"
#include "platform/tray.h"
#include "tests/browser_integration/browser_install.h"
#include "tests/ip_echo/ip_echo.h"
#include "tests/support/desktop.h"
#include "tests/support/eventually.h"
#include "tests/support/ports.h"

namespace velmora {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::eventually;
namespace desktop = testing::desktop;

constexpr const char* kBrowserClass = "MozillaWindowClass";

// The frame of a styled browser window: dark mode, round corners, then the border, caption
// and text colours, in that order.
const std::vector<std::pair<uint32_t, uint32_t>> kStyledFrame = {
    {20, 1}, {33, 2}, {34, 0x002A2626}, {35, 0x000B0A0A}, {36, 0x00F5F4F4}};

void keepScreenshot(const std::string& name) {
  const char* dir = std::getenv("VELMORA_SCREENSHOTS");
  if (dir == nullptr) return;
  // A window that has just appeared may not have painted yet.
  std::this_thread::sleep_for(800ms);
  EXPECT_TRUE(desktop::saveScreenshot(fs::path(dir) / name)) << name;
}

// A demo install: both profiles hold the stand-in browser, the Secure one behind the
// stand-in tunnel whose exit a loopback IP echo confirms, the tray icons, and the recording
// stand-in for the Desktop Window Manager that Wine lacks.
class LauncherDesktop : public ::testing::Test {
 protected:
  LauncherDesktop()
      : socks_(testing::freeLoopbackAddr()),
        install_(false, Json{{"socksAddr", socks_},
                             {"ipEchoURLs", {echo_.url()}},
                             {"statusAddr", testing::freeLoopbackAddr()}}) {
    testing::addBrowserInstalls(install_, socks_);
    fs::copy(platform::executablePath().parent_path() / "ikoonid", install_.installDir() / "ikoonid");
    fs::copy_file(testing::binDir() / "dwm-recorder" / "dwmapi.dll", install_.installDir() / "dwmapi.dll");
    EXPECT_TRUE(desktop::reportWindows11());
  }

  ~LauncherDesktop() override {
    if (launcher_ && !launcher_->waitFor(0ms)) (void)launcher_->kill();
    testing::endInstallProcesses(install_);
  }

  void start(const std::vector<std::string>& args) {
    launcher_ = install_.start(args);
    ASSERT_TRUE(launcher_);
    ASSERT_TRUE(install_.waitForLog("step tray: ready", 30s)) << install_.log();
    ASSERT_TRUE(
        eventually([&] { return (tray_ = desktop::findHiddenWindow("VelmoraTrayWnd", "Velmora")) != 0; }));
  }

  fs::path profileDir(const std::string& p) const { return install_.dataDir() / "profiles" / p; }

  // The starts of the stand-in browser in profile p, as it recorded them.
  std::vector<Json> starts(const std::string& p) const {
    std::vector<Json> out;
    std::ifstream in(profileDir(p) / "fake-browser.jsonl");
    for (std::string line; std::getline(in, line);) {
      if (auto j = parseJson(line)) out.push_back(*j);
    }
    return out;
  }

  // The window of the first stand-in browser started in profile p, once it shows.
  desktop::Window browserWindow(const std::string& p) {
    desktop::Window w = 0;
    eventually(
        [&] {
          auto s = starts(p);
          if (s.empty()) return false;
          auto windows = desktop::windowsOf(s[0]["pid"].get<int>(), kBrowserClass);
          if (!windows.empty()) w = windows[0];
          return w != 0;
        },
        30s);
    return w;
  }

  // The frame attributes set on each window so far, in the order they were set.
  std::map<desktop::Window, std::vector<std::pair<uint32_t, uint32_t>>> framesSet() const {
    std::map<desktop::Window, std::vector<std::pair<uint32_t, uint32_t>>> set;
    std::ifstream in(install_.installDir() / "dwm-calls.txt");
    desktop::Window w;
    uint32_t attribute, value;
    while (in >> w >> attribute >> value) set[w].emplace_back(attribute, value);
    return set;
  }

  // Opens the menu as a click on the icon does, and picks the item at position (from 1,
  // separators not counted) with the keyboard.
  desktop::Window openMenu() {
    desktop::post(tray_, platform::kTrayCallbackMessage, 1, platform::kWmRButtonUp);
    desktop::Window menu = 0;
    eventually([&] { return (menu = desktop::findWindow(desktop::kMenuClass)) != 0; }, 10s);
    return menu;
  }
  static void pick(desktop::Window menu, int position) {
    for (int i = 0; i < position; ++i) desktop::pressKey(menu, desktop::kVkDown);
    desktop::pressKey(menu, desktop::kVkReturn);
  }

  // "Exit (closes the VPN)", the fifth item: the launcher ends cleanly, its icon and
  // tunnel with it; the browsers stay open by design.
  void exitFromTheMenu() {
    desktop::Window menu = openMenu();
    ASSERT_NE(menu, 0u) << "the menu did not appear";
    pick(menu, 5);
    EXPECT_EQ(launcher_->waitFor(20s), 0) << install_.log();
    EXPECT_TRUE(install_.waitForLog("launcher exited", 5s)) << install_.log();
    EXPECT_NE(install_.log().find("tray: icon removed"), std::string::npos);
    EXPECT_FALSE(desktop::notifyIconShown(tray_, 1));
  }

  // With the launcher gone only the browsers run (its tunnel ended with it). Closes every
  // browser window, as a person would, and checks that then nothing of the install runs.
  void closeBrowsersAndExpectNothingLeft(const std::vector<desktop::Window>& windows) {
    EXPECT_EQ(testing::installProcesses(install_).size(), windows.size());
    for (desktop::Window w : windows) desktop::post(w, desktop::kWmClose);
    EXPECT_TRUE(eventually([&] { return testing::installProcesses(install_).empty(); }, 15s))
        << testing::installProcesses(install_).size() << " still running";
  }

  testing::IpEcho echo_{testing::kTunnelExitIP};
  std::string socks_;
  testing::LauncherInstall install_;
  std::unique_ptr<platform::Child> launcher_;
  desktop::Window tray_ = 0;
};

TEST_F(LauncherDesktop, TrayIconMenuAndBalloonThenExitFromTheMenu) {
  start({"uhilduv"});
  EXPECT_TRUE(desktop::notifyIconShown(tray_, 1)) << "the notification area has no icon";
  desktop::Window browser = browserWindow("uhilduv");
  ASSERT_NE(browser, 0u) << install_.log() << desktop::visibleWindows();

  desktop::Window menu = openMenu();
  ASSERT_NE(menu, 0u) << "the menu did not appear";
  keepScreenshot("launcher-menu.bmp");
  pick(menu, 3);  // "Check for Updates Now": a balloon says so
  ASSERT_TRUE(install_.waitForLog("tray: balloon \"Velmora\"", 10s)) << install_.log();
  EXPECT_TRUE(eventually([] { return desktop::findWindow(desktop::kBalloonClass) != 0; }, 10s))
      << "no balloon on the desktop:\n"
      << desktop::visibleWindows();
  keepScreenshot("launcher-balloon.bmp");

  exitFromTheMenu();
  closeBrowsersAndExpectNothingLeft({browser});
}

TEST_F(LauncherDesktop, BothProfilesOpenAndTheirWindowsAreStyled) {
  testing::writeText(install_.dataDir(), "vpn.txt", "1");
  start({"turvaline"});
  ASSERT_TRUE(install_.waitForLog("tip \"Velmora – VPN connected\"", 30s)) << install_.log();
  desktop::Window secure = browserWindow("turvaline");
  ASSERT_NE(secure, 0u) << install_.log() << desktop::visibleWindows();
  Json first = starts("turvaline")[0];
  EXPECT_EQ(first["args"],
            Json::array({"--wait-for-browser", "-profile", pathToUtf8(profileDir("turvaline"))}));
  EXPECT_EQ(first["vpnEnv"], Json::array({"TASSIRO_VPN=0"}));

  // A link for the Compatible profile, handed to the running launcher, asks first.
  EXPECT_EQ(install_.run({"velmora-uhilduv:https://example.org/"}, 30s), 0);
  desktop::Window box = 0;
  ASSERT_TRUE(
      eventually([&] { return (box = desktop::findWindow(desktop::kDialogClass, "Velmora")) != 0; }, 15s))
      << install_.log() << desktop::visibleWindows();
  keepScreenshot("launcher-question.bmp");
  desktop::post(box, desktop::kWmCommand, static_cast<uintptr_t>(platform::kIdYes));
  desktop::Window compat = browserWindow("uhilduv");
  ASSERT_NE(compat, 0u) << install_.log() << desktop::visibleWindows();
  EXPECT_EQ(starts("uhilduv")[0]["args"].back(), "https://example.org/");

  // Each browser window is styled once, with the whole frame; no other window is touched.
  EXPECT_TRUE(eventually(
      [&] {
        auto frames = framesSet();
        return frames[secure].size() >= kStyledFrame.size() && frames[compat].size() >= kStyledFrame.size();
      },
      15s));
  keepScreenshot("launcher-browsers.bmp");
  std::this_thread::sleep_for(1500ms);  // a styling pass runs every second: time for a wrong second one
  auto frames = framesSet();
  EXPECT_EQ(frames[secure], kStyledFrame);
  EXPECT_EQ(frames[compat], kStyledFrame);
  EXPECT_EQ(frames.size(), 2u);

  exitFromTheMenu();
  closeBrowsersAndExpectNothingLeft({secure, compat});
}

}  // namespace
}  // namespace velmora
