#pragma once
// A native window that hosts a web view: a borderless popup the page itself decorates.
// Windows: WebView2. Linux: no native window in this build, so callers take their fallback.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"

namespace velmora::platform {

struct WebViewOptions {
  std::string title;
  std::filesystem::path userDataFolder;  // the web view's profile
  std::string backgroundColor;           // "AARRGGBB", shown before the page paints
  std::string browserArguments;          // extra switches for the web view's engine
};

struct ScreenPoint {
  int x = 0;
  int y = 0;
};

struct WindowRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// Created, shown and run on one thread that stays bound to it. The methods marked
// "any thread" may be called from server threads while the loop runs.
class WebViewWindow {
 public:
  virtual ~WebViewWindow() = default;
  // Dots per inch of the system; 0 when unknown.
  virtual int systemDpi() = 0;
  // Size of the primary screen in pixels.
  virtual ScreenPoint screenSize() = 0;
  // Popup style with a taskbar button, rounded dark frame, the program's icons, placed at
  // bounds and shown.
  virtual void present(const WindowRect& bounds) = 0;
  virtual void navigate(const std::string& url) = 0;
  // Runs the message loop until the window is destroyed, then destroys the web view.
  virtual void runUntilClosed() = 0;

  // Any thread.
  virtual void minimise() = 0;
  // Hides the window at once and posts the close, which ends runUntilClosed.
  virtual void hideAndClose() = 0;
  virtual ScreenPoint cursorPos() = 0;
  virtual bool primaryButtonDown() = 0;
  virtual WindowRect windowRect() = 0;
  // Moves without resizing, reordering or activating.
  virtual void moveTo(int left, int top) = 0;
};

// nullptr when no web view runtime is available or the window could not be created.
std::unique_ptr<WebViewWindow> createWebView(const WebViewOptions& options);

// Without a web view: browsers that show a page as an app window, best first (Windows:
// Edge, then Chrome, under each program folder; Linux: chromium, google-chrome,
// microsoft-edge on PATH). Only those that exist.
std::vector<std::filesystem::path> appWindowBrowsers();

// Hands url to the user's default browser (Windows: rundll32 url.dll,FileProtocolHandler
// with a hidden window; POSIX: xdg-open).
SpawnOptions defaultBrowserOpen(const std::string& url);

}  // namespace velmora::platform
