#include "platform/sim/sim_webview.h"

namespace velmora::platform {

void SimWebView::present(const WindowRect& bounds) {
  std::lock_guard lock(mu_);
  record_.calls.push_back("present");
  record_.bounds = bounds;
}

void SimWebView::navigate(const std::string& url) {
  std::lock_guard lock(mu_);
  record_.calls.push_back("navigate " + url);
}

void SimWebView::runUntilClosed() {
  std::unique_lock lock(mu_);
  closed_.wait(lock, [&] { return closing_; });
  record_.calls.push_back("close");
}

void SimWebView::minimise() {
  std::lock_guard lock(mu_);
  record_.calls.push_back("minimise");
}

void SimWebView::hideAndClose() {
  std::lock_guard lock(mu_);
  record_.calls.push_back("hide");
  record_.hidden = true;
  closing_ = true;
  closed_.notify_all();
}

ScreenPoint SimWebView::cursorPos() {
  std::lock_guard lock(mu_);
  return cursor_;
}

bool SimWebView::primaryButtonDown() {
  std::lock_guard lock(mu_);
  return buttonDown_;
}

WindowRect SimWebView::windowRect() {
  std::lock_guard lock(mu_);
  return record_.bounds;
}

void SimWebView::moveTo(int left, int top) {
  std::lock_guard lock(mu_);
  record_.bounds.left = left;
  record_.bounds.top = top;
  ++record_.moves;
}

void SimWebView::setMouse(ScreenPoint cursor, bool buttonDown) {
  std::lock_guard lock(mu_);
  cursor_ = cursor;
  buttonDown_ = buttonDown;
}

SimWebView::Record SimWebView::record() const {
  std::lock_guard lock(mu_);
  return record_;
}

}  // namespace velmora::platform
