// The tray and message boxes on a real (virtual) desktop: Wine's notification area, popup
// menus and dialogs, driven the way a person would.

#include "tests/support/desktop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <optional>
#include <set>
#include <thread>

#include "base/clock.h"
#include "base/mutex.h"
#include "base/path.h"
#include "launcher/tray/tray.h"
#include "platform/dialogs.h"
#include "platform/folder_picker.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/tray.h"
#include "platform/window_focus.h"
#include "platform/window_list.h"
#include "tests/support/contracts/tray_host_contract.h"
#include "tests/support/eventually.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {
namespace fs = std::filesystem;
using testing::eventually;
namespace desktop = testing::desktop;

// Icons are looked up beside the test binary, so the working directory does not matter.
fs::path iconDir() { return platform::executablePath().parent_path() / "ikoonid"; }

// A window that has just appeared may not have painted yet; the picture is for a person, so
// it is taken a moment later.
void keepScreenshot(const std::string& name) {
  // Without the variable the function returns before the wait, so ordinary runs do not pay the 800
  // ms.
  const char* dir = std::getenv("VELMORA_SCREENSHOTS");
  if (dir == nullptr) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_TRUE(desktop::saveScreenshot(fs::path(dir) / name)) << name;
}

// The platform's tray host with every Shell_NotifyIconW answer written down.
class AnsweringHost final : public platform::TrayHost {
 public:
  struct Call {
    platform::NotifyOp op;
    uint32_t flags;
    bool shown;
  };
  platform::IconHandle loadIcon(const fs::path& p) override { return real_->loadIcon(p); }
  bool createWindow(const std::string& c, const std::string& t, platform::IconHandle i,
                    platform::WindowProc proc) override {
    return real_->createWindow(c, t, std::move(i), std::move(proc));
  }
  uint32_t registerTaskbarCreated() override { return real_->registerTaskbarCreated(); }
  bool notifyIcon(platform::NotifyOp op, const platform::NotifyIconData& d) override {
    // The shell is asked before the lock is taken, so a test reading calls() never waits for it,
    // and an entry appears only once its answer is known.
    bool shown = real_->notifyIcon(op, d);
    MutexLock lock(mu_);
    calls_.push_back({op, d.uFlags, shown});
    return shown;
  }
  void runMessageLoop() override { real_->runMessageLoop(); }
  void postMessage(uint32_t m, uintptr_t w, intptr_t l) override { real_->postMessage(m, w, l); }
  void postQuitMessage() override { real_->postQuitMessage(); }
  uintptr_t trackPopupMenu(const std::vector<platform::MenuEntry>& e) override {
    return real_->trackPopupMenu(e);
  }

  // Hands out a copy, because the tray's thread may append while a test walks the list.
  std::vector<Call> calls() const {
    MutexLock lock(mu_);
    return calls_;
  }
  // Each match adds a bool as 1: after one successful add and one successful tip change,
  // count(kAdd, true) is 1.
  int count(platform::NotifyOp op, bool shown) const {
    int n = 0;
    for (const Call& c : calls()) n += c.op == op && c.shown == shown;
    return n;
  }

 private:
  std::unique_ptr<platform::TrayHost> real_ = platform::makeTrayHost();
  mutable Mutex mu_;
  std::vector<Call> calls_ GUARDED_BY(mu_);
};

// A launcher-shaped tray running on its own thread, its menu recording what it started.
class DesktopTray : public ::testing::Test {
 protected:
  // Starts the tray on its own thread and returns only when its window is found. A failed ASSERT
  // here skips the test body, but TearDown still runs.
  void SetUp() override {
    tray_ = std::make_unique<tray::Tray>(host_, *dialogs_, systemClock(), tray::loadIcons(host_, iconDir()),
                                         [] { return false; });
    std::vector<tray::MenuItem> items;
    for (auto [id, label] :
         std::vector<std::pair<uintptr_t, std::string>>{{1, "Open Secure Browser"},
                                                        {2, "Open Compatible Browser (no VPN)"},
                                                        {0, ""},
                                                        {3, "Check for Updates Now"},
                                                        {4, "Open Log Folder"},
                                                        {0, ""},
                                                        {5, "Exit (closes the VPN)"}}) {
      if (id == 0) {
        // Id 0 marks a separator: no label, no action, and the last field set to true.
        items.push_back({0, "", nullptr, true});
      } else {
        // The id is captured by value, since the loop variable is gone by the time an item is
        // chosen.
        items.push_back({id, label, [this, id] { started(static_cast<int>(id)); }});
      }
    }
    // The thread stays inside run for as long as the tray lives, so readiness comes back through a
    // promise set by the ready callback.
    std::promise<void> ready;
    auto readyNow = ready.get_future();
    loop_ = std::thread([&, items = std::move(items)]() mutable {
      tray_->run(
          std::move(items), [this] { started(kDoubleClick); }, [&] { ready.set_value(); });
    });
    ASSERT_EQ(readyNow.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    window_ = findTrayWindow();
    ASSERT_NE(window_, 0u);
  }

  // The thread must be joined before the members it uses go, and destroying a joinable std::thread
  // would end the process. It is not joinable when a test has already quit the tray itself.
  void TearDown() override {
    if (loop_.joinable()) {
      tray_->requestQuit();
      loop_.join();
    }
  }

  // The hidden window is never visible, so it is found by class and title alone.
  static desktop::Window findTrayWindow() {
    // The result of eventually is dropped on purpose: on a timeout w is still 0, which the caller
    // checks for.
    desktop::Window w = 0;
    eventually([&] { return (w = desktop::findHiddenWindow("VelmoraTrayWnd", "Velmora")) != 0; });
    return w;
  }

  // Called from the tray's actions while the test thread reads the set, hence the lock. Being a
  // set, it does not show whether an action ran twice.
  void started(int what) {
    MutexLock lock(mu_);
    started_.insert(what);
  }
  std::set<int> startedSoFar() {
    MutexLock lock(mu_);
    return started_;
  }

  // Posts the message the shell would send for a right-button release on the icon, then polls for
  // a popup menu. The search is by class alone, so an earlier menu must be gone first. Returns 0
  // if none shows within ten seconds.
  desktop::Window openMenu() {
    desktop::post(window_, platform::kTrayCallbackMessage, 0, platform::kWmRButtonUp);
    desktop::Window menu = 0;
    eventually([&] { return (menu = desktop::findWindow(desktop::kMenuClass)) != 0; },
               std::chrono::seconds(10));
    return menu;
  }

  // Outside the menu ids 1 to 5, so a double-click cannot be mistaken for an item.
  static constexpr int kDoubleClick = 100;
  // Declared before tray_, which is built on a reference to it, so the host is destroyed after the
  // tray.
  AnsweringHost host_;
  std::unique_ptr<platform::Dialogs> dialogs_ = platform::makeDialogs();
  std::unique_ptr<tray::Tray> tray_;
  std::thread loop_;
  desktop::Window window_ = 0;
  Mutex mu_;
  std::set<int> started_ GUARDED_BY(mu_);
};

// The join makes the second half exact: once the loop thread has ended, the delete is already
// recorded and needs no polling.
TEST_F(DesktopTray, IconIsAddedWithTheShellAndRemovedAtQuit) {
  EXPECT_EQ(host_.count(platform::NotifyOp::kAdd, true), 1);
  EXPECT_TRUE(desktop::notifyIconShown(window_, 1));
  tray_->requestQuit();
  loop_.join();
  EXPECT_EQ(host_.count(platform::NotifyOp::kDelete, true), 1);
  EXPECT_FALSE(desktop::notifyIconShown(window_, 1));
}

TEST_F(DesktopTray, MenuItemChosenWithTheKeyboardStartsItsActionOnly) {
  desktop::Window menu = openMenu();
  ASSERT_NE(menu, 0u) << "the popup menu did not appear";
  keepScreenshot("tray-menu.bmp");
  // The first Down highlights the first item, the second the next one.
  desktop::pressKey(menu, desktop::kVkDown);
  desktop::pressKey(menu, desktop::kVkDown);
  desktop::pressKey(menu, desktop::kVkReturn);
  // Comparing the whole set means that a neighbouring item started by mistake fails the test too.
  EXPECT_TRUE(eventually([&] { return startedSoFar() == std::set<int>{2}; })) << startedSoFar().size();
  EXPECT_TRUE(eventually([] { return desktop::findWindow(desktop::kMenuClass) == 0; }));
}

// The menu has to be gone before the double-click is posted. The final set holding kDoubleClick
// alone then proves both halves: Escape started nothing, and the tray still handles messages.
TEST_F(DesktopTray, DismissedMenuStartsNothingAndTheTrayStillAnswers) {
  desktop::Window menu = openMenu();
  ASSERT_NE(menu, 0u);
  desktop::pressKey(menu, desktop::kVkEscape);
  ASSERT_TRUE(eventually([] { return desktop::findWindow(desktop::kMenuClass) == 0; }));
  desktop::post(window_, platform::kTrayCallbackMessage, 0, platform::kWmLButtonDblClk);
  EXPECT_TRUE(eventually([&] { return startedSoFar() == std::set<int>{kDoubleClick}; }));
}

// Call 0 is the add made at start, call 1 the balloon and call 2 the tip. The list is read without
// polling, so both methods must have reached the host by the time they return.
TEST_F(DesktopTray, BalloonAndTipReachTheShell) {
  tray_->balloon("Velmora", "Uuendus on valmis", 1);
  tray_->setTip("Velmora – VPN connected");
  auto calls = host_.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].flags, platform::kNifInfo);
  EXPECT_TRUE(calls[1].shown);
  EXPECT_EQ(calls[2].flags, platform::kNifIcon | platform::kNifTip);
  EXPECT_TRUE(calls[2].shown);
}

// The icon is removed behind the tray's back, so the host records no delete. The tray must answer
// the broadcast message with a second add, taking the count from 1 to 2.
TEST_F(DesktopTray, TaskbarCreatedBringsALostIconBack) {
  // The shell restarting loses every icon, then announces itself.
  ASSERT_TRUE(desktop::removeNotifyIcon(window_, 1));
  ASSERT_FALSE(desktop::notifyIconShown(window_, 1));
  desktop::post(window_, desktop::registeredMessage("TaskbarCreated"));
  // The host records the call once the shell has shown the icon.
  EXPECT_TRUE(eventually([&] {
    return desktop::notifyIconShown(window_, 1) && host_.count(platform::NotifyOp::kAdd, true) >= 2;
  }));
  // The poll above accepts two or more; this rejects a third add.
  EXPECT_EQ(host_.count(platform::NotifyOp::kAdd, true), 2);
}

// The host's promises hold with a real window and notification area as they do without.
struct WindowTrayTraits {
  // Gives the shared contract tests the platform's own host in place of a fake.
  std::unique_ptr<platform::TrayHost> make() { return platform::makeTrayHost(); }
};
}  // namespace
}  // namespace velmora

namespace velmora::platform {
// The macro refers to the suite's names unqualified, so it has to stand in the namespace that
// declares the suite; that is why the surrounding namespaces are closed and reopened.
INSTANTIATE_TYPED_TEST_SUITE_P(Desktop, TrayHostContract, WindowTrayTraits);
}  // namespace velmora::platform

namespace velmora {
namespace {

TEST(DesktopIcons, BrokenOrMissingIconFileIsLoggedAndTheIconStillShows) {
  testing::TempDir dir;
  // The length is given because the text begins with a null byte: 4 escaped bytes and 7 letters
  // make 11. Without it the string would come out empty.
  fs::path broken = testing::writeText(dir.path(), "vpn-valjas.ico", std::string("\0\0\1\0garbage", 11));
  testing::LogCapture log;
  auto host = platform::makeTrayHost();
  EXPECT_EQ(host->loadIcon(broken), nullptr);
  EXPECT_EQ(host->loadIcon(dir.path() / "vpn-sees.ico"), nullptr);
  // One line for the broken file and one for the missing one.
  EXPECT_EQ(log.count("tray: icon "), 2) << log.all();
  // A good file loads through the same host, so the two nulls above come from the files and not
  // from the loader.
  EXPECT_NE(host->loadIcon(iconDir() / "vpn-sees.ico"), nullptr);

  ASSERT_TRUE(
      host->createWindow("VelmoraIconTestWnd", "Velmora", nullptr, [](uint32_t, uintptr_t, intptr_t) {}));
  platform::NotifyIconData d;
  d.uFlags = platform::kNifIcon | platform::kNifTip;
  EXPECT_TRUE(host->notifyIcon(platform::NotifyOp::kAdd, d)) << "no icon handle: the default icon";
  // Takes the icon away again so that it does not linger in the notification area for later tests.
  EXPECT_TRUE(host->notifyIcon(platform::NotifyOp::kDelete, d));
}

// A message box shows on the desktop until the test presses its button.
TEST(DesktopMessageBox, ShownAndAnsweredByItsButton) {
  auto dialogs = platform::makeDialogs();
  // messageBox blocks until it is answered, so it runs on another thread while this one finds the
  // box and presses the button.
  auto answer = std::async(std::launch::async, [&] {
    return dialogs->messageBox(
        "Open the Compatible browser without the VPN?", "Velmora",
        platform::kMbYesNo | platform::kMbIconQuestion | platform::kMbSetForegroundTopmost);
  });
  desktop::Window box = 0;
  ASSERT_TRUE(eventually([&] { return (box = desktop::findWindow(desktop::kDialogClass, "Velmora")) != 0; },
                         std::chrono::seconds(10)));
  keepScreenshot("message-box.bmp");
  // A pressed button sends its dialog WM_COMMAND with the button's id; posting that message stands
  // in for the click.
  desktop::post(box, desktop::kWmCommand, static_cast<uintptr_t>(platform::kIdNo));
  // Waiting with a limit first keeps get() from hanging the test if the box ignores the button.
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(answer.get(), platform::kIdNo);
}

// The folder dialog of a pick, shown on its own thread; the test answers it with a button.
class DesktopFolderPicker : public ::testing::Test {
 protected:
  void TearDown() override {
    // A test that failed half-way leaves its dialog open: cancel it so the pick can end.
    eventually(
        [&] {
          // The future is not valid when no pick was started or answer() has already taken the
          // result; either way there is nothing to cancel.
          if (!pending_.valid() ||
              pending_.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready)
            return true;
          // Tried again on each round, because the dialog may not have appeared yet when the first
          // cancel would be due.
          if (desktop::Window w = desktop::findWindow(desktop::kDialogClass))
            desktop::post(w, desktop::kWmCommand, desktop::kIdCancel);
          return false;
        },
        std::chrono::seconds(20));
  }

  void pick(const std::string& title, const fs::path& start) {
    // The [=] capture copies the title and path, although the parameters are references; the
    // thread goes on using them after this function has returned.
    pending_ = std::async(std::launch::async, [=, this] { return picker_->pick(title, pathToUtf8(start)); });
  }
  // Taking the result leaves the future invalid, while a timeout leaves it valid, so TearDown
  // knows to cancel the dialog.
  Result<std::string> answer() {
    if (pending_.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return fail("still open");
    return pending_.get();
  }
  static desktop::Window dialog(const std::string& title) {
    desktop::Window w = 0;
    eventually([&] { return (w = desktop::findWindow(desktop::kDialogClass, title)) != 0; },
               std::chrono::seconds(15));
    return w;
  }

  // Declared before pending_, so it is destroyed later: the destructor of a std::async future
  // waits for its thread, which still uses the picker.
  std::unique_ptr<platform::FolderPicker> picker_ = platform::makeFolderPicker();
  std::future<Result<std::string>> pending_;
};

TEST_F(DesktopFolderPicker, ChosenFolderIsItsPathAndASecondPickWaitsForNothing) {
  testing::TempDir dir;
  fs::create_directories(dir.path() / "Muusika");
  pick("Choose a music folder", dir.path() / "Muusika");
  desktop::Window box = dialog("Choose a music folder");
  ASSERT_NE(box, 0u) << "the folder dialog did not appear; shown:\n" << desktop::visibleWindows();
  keepScreenshot("folder-picker.bmp");

  // Called straight from the test thread while the first dialog is open: it has to fail at once,
  // since nobody would answer a second dialog.
  auto second = picker_->pick("Another", "");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), "a folder dialog is already open");

  ASSERT_TRUE(desktop::typeInto(box, pathToUtf8(dir.path() / "Muusika")));
  desktop::post(box, desktop::kWmCommand, desktop::kIdOk);
  auto path = answer();
  ASSERT_TRUE(path) << path.error().message();
  // equivalent compares the folders themselves, so a different spelling of the same path still
  // passes.
  EXPECT_TRUE(fs::equivalent(utf8Path(*path), dir.path() / "Muusika")) << *path;
}

// Cancelling has its own error, which lets a caller tell it from a pick that failed.
TEST_F(DesktopFolderPicker, CancelIsTheCancelledError) {
  pick("Choose a pictures folder", {});
  desktop::Window box = dialog("Choose a pictures folder");
  ASSERT_NE(box, 0u) << desktop::visibleWindows();
  desktop::post(box, desktop::kWmCommand, desktop::kIdCancel);
  auto path = answer();
  ASSERT_FALSE(path);
  EXPECT_TRUE(path.error().is(platform::kPickCancelled)) << path.error().message();
}

// A window of the browser's class, as the menu and the frame styler meet it: listed with its
// owner and class, brought back from the taskbar and to the front, styled; styling it once
// it has closed is harmless.
TEST(DesktopWindows, ABrowserClassWindowIsFoundFocusedAndStyled) {
  desktop::TestWindow window("MozillaWindowClass", "Velmora test window");
  ASSERT_NE(window.handle(), 0u);
  const int self = platform::makeProcesses()->selfPid();
  auto focus = platform::makeWindowFocus();
  // Lists the windows afresh on each call, so the polls below see the current minimised state.
  // Gives nothing if the listing fails or the window is not in it.
  auto find = [&]() -> std::optional<platform::TopWindow> {
    auto all = focus->topWindows();
    if (!all) return std::nullopt;
    for (const platform::TopWindow& w : *all) {
      if (w.handle == window.handle()) return w;
    }
    return std::nullopt;
  };
  auto listed = find();
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->pid, self);
  EXPECT_TRUE(listed->visible);
  EXPECT_EQ(listed->title, "Velmora test window");

  desktop::minimise(window.handle());
  // The window must be seen minimised first; otherwise the check after restore could pass without
  // restore having done anything.
  ASSERT_TRUE(eventually([&] { return find() && find()->minimised; }));
  focus->restore(window.handle());
  EXPECT_TRUE(eventually([&] { return find() && !find()->minimised; }));
  EXPECT_TRUE(focus->bringToFront(window.handle()));
  EXPECT_TRUE(eventually([&] { return desktop::foreground() == window.handle(); }));
  keepScreenshot("browser-window.bmp");

  auto windows = platform::makeWindowList();
  bool seen = false;
  // Returning true continues the enumeration and false ends it. The checks inside run only for the
  // test's own window, so seen is needed to catch a listing that lacks it.
  windows->enumWindows([&](platform::WindowHandle w) {
    if (w != window.handle()) return true;
    seen = true;
    EXPECT_EQ(windows->className(w), "MozillaWindowClass");
    EXPECT_EQ(windows->ownerPid(w), self);
    EXPECT_TRUE(windows->isVisible(w));
    return false;
  });
  EXPECT_TRUE(seen);
  windows->setAttribute(window.handle(), 33, 2);  // rounded corners; Wine has no DWM to say yes
  window.close();
  windows->setAttribute(listed->handle, 20, 1);  // closed meanwhile: nothing happens
  EXPECT_FALSE(windows->isVisible(listed->handle));
}

}  // namespace
}  // namespace velmora
