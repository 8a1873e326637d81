#pragma once
// A web-view window without a screen: records what it was asked to do, lets a test move
// a simulated mouse, and runs its "message loop" until hideAndClose. Thread-safe.

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/webview.h"

namespace velmora::platform {

class SimWebView final : public WebViewWindow {
 public:
  SimWebView(int dpi, ScreenPoint screen) : dpi_(dpi), screen_(screen) {}

  int systemDpi() override { return dpi_; }
  ScreenPoint screenSize() override { return screen_; }
  void present(const WindowRect& bounds) override;
  void navigate(const std::string& url) override;
  void runUntilClosed() override;
  void minimise() override;
  void hideAndClose() override;
  ScreenPoint cursorPos() override;
  bool primaryButtonDown() override;
  WindowRect windowRect() override;
  void moveTo(int left, int top) override;

  // The simulated mouse.
  void setMouse(ScreenPoint cursor, bool buttonDown);

  struct Record {
    std::vector<std::string> calls;  // "present", "navigate <url>", "minimise", "hide", "close"
    WindowRect bounds;
    bool hidden = false;
    int moves = 0;
  };
  Record record() const;

 private:
  const int dpi_;
  const ScreenPoint screen_;
  mutable std::mutex mu_;
  std::condition_variable closed_;
  Record record_;          // guarded by mu_
  bool closing_ = false;   // guarded by mu_
  ScreenPoint cursor_;     // guarded by mu_
  bool buttonDown_ = false;  // guarded by mu_
};

}  // namespace velmora::platform
