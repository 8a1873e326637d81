#pragma once
// The borderless native window around the page, and the actions the page asks of it
// through "/api/win".

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/clock.h"
#include "base/mutex.h"
#include "menu/menu_state.h"
#include "platform/webview.h"

namespace velmora::menu {

inline constexpr int kWindowWidth = 960;  // at 96 dpi
inline constexpr int kWindowHeight = 420;

// The window's size scaled by dpi (96 when unknown), centred on the screen.
platform::WindowRect nativeBounds(int dpi, platform::ScreenPoint screen);

// "drag", "min" and "close"; anything else is ignored. Called from server threads.
class WindowActions {
 public:
  WindowActions(platform::WebViewWindow& window, std::atomic<int32_t>& dragCount, Clock& clock);
  ~WindowActions();  // ends and joins a running drag
  WindowActions(const WindowActions&) = delete;
  WindowActions& operator=(const WindowActions&) = delete;

  void operator()(std::string_view action);
  // Moves the window with the mouse while the primary button is down. One at a time: a
  // start while a drag runs returns at once.
  void dragLoop(std::stop_token stop);

 private:
  void followMouse(std::stop_token stop);

  platform::WebViewWindow& window_;
  std::atomic<int32_t>& dragCount_;
  Clock& clock_;
  std::atomic<bool> dragging_{false};
  Mutex mu_;
  std::jthread drag_ GUARDED_BY(mu_);
};

using WebViewFactory =
    std::function<std::unique_ptr<platform::WebViewWindow>(const platform::WebViewOptions&)>;

// Shows the page in a native window and runs it until the window closes; false at once
// when no window could be made. Installs the window action handler into state.
bool runNative(const WebViewFactory& create, const std::string& url,
               const std::filesystem::path& profileFolder, MenuState& state, Clock& clock);

}  // namespace velmora::menu
