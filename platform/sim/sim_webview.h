#pragma once
// A web-view window without a screen: records what it was asked to do, lets a test move
// a simulated mouse, and runs its "message loop" until hideAndClose. Thread-safe.

#include <condition_variable>
#include <string>
#include <vector>

#include "base/mutex.h"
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
  mutable Mutex mu_;
  std::condition_variable_any closed_;
  Record record_ GUARDED_BY(mu_);
  bool closing_ GUARDED_BY(mu_) = false;
  ScreenPoint cursor_ GUARDED_BY(mu_);
  bool buttonDown_ GUARDED_BY(mu_) = false;
};

}  // namespace velmora::platform
