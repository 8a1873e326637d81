#pragma once
// What a person does at a Windows desktop, for the tests that run under Wine on a virtual
// display: find a window, send it messages and keys, look at the notification area, and
// keep a screenshot. Windows only.

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing::desktop {

using Window = uintptr_t;

// Message numbers, keys and window classes as Windows has them, for what a test sends like a
// person would.
constexpr uint32_t kWmClose = 0x0010;
constexpr uint32_t kWmCommand = 0x0111;
constexpr unsigned kVkReturn = 0x0D;
constexpr unsigned kVkEscape = 0x1B;
constexpr unsigned kVkDown = 0x28;
constexpr uintptr_t kIdOk = 1;
constexpr uintptr_t kIdCancel = 2;
constexpr const char* kMenuClass = "#32768";
constexpr const char* kDialogClass = "#32770";
constexpr const char* kBalloonClass = "tooltips_class32";

// A visible top-level window of the class, titled title when that is not empty; 0 when none.
Window findWindow(const std::string& className, const std::string& title = "");
// The visible top-level windows of the class that process pid owns.
std::vector<Window> windowsOf(int pid, const std::string& className);
// A top-level window of the class and title whether shown or not (a hidden message window).
Window findHiddenWindow(const std::string& className, const std::string& title);
// Every visible top-level window as "class \"title\"" lines, for failure messages.
std::string visibleWindows();
void post(Window w, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
// Sets the text of the first edit field inside w, as typing it would.
bool typeInto(Window w, const std::string& text);
// A key pressed and released, as the window's thread receives it.
void pressKey(Window w, unsigned virtualKey);
// RegisterWindowMessageW.
uint32_t registeredMessage(const std::string& name);

// The notification area holds icon id of w (asked with a modification that changes nothing).
bool notifyIconShown(Window w, uint32_t id);
// Takes the icon away, as a restarting shell loses it.
bool removeNotifyIcon(Window w, uint32_t id);

// The window that has the keyboard focus of the desktop now.
Window foreground();
// Minimises w as its minimise button would.
void minimise(Window w);

// A visible top-level window of the class with the title, owned by this process, whose
// messages a thread of its own pumps until the window is closed or the object ends.
class TestWindow {
 public:
  TestWindow(const std::string& className, const std::string& title);
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;
  Window handle() const { return handle_; }
  // Destroys the window now; its handle then names nothing.
  void close();

 private:
  std::thread pump_;
  Window handle_ = 0;
};

// Makes the desktop's system report itself as Windows 11 (version 10.0, build 22000) to the
// programs started from now on, as the Windows-11-only features ask; Wine's own answer is
// an older version. False when the setting could not be written.
bool reportWindows11();

// The whole screen as a .bmp file; false when it could not be read or written.
bool saveScreenshot(const std::filesystem::path& file);

}  // namespace velmora::testing::desktop
