/*
 * Stands in for a web-view window by writing the calls that drive it into a record, which tests
 * read as a copy. runUntilClosed blocks its caller until hideAndClose is called from another
 * thread or has been called before.
 */
#include "platform/sim/sim_webview.h"

namespace velmora::platform {

void SimWebView::present(const WindowRect& bounds) {
  MutexLock lock(mu_);
  record_.calls.push_back("present");
  record_.bounds = bounds;
}

void SimWebView::navigate(const std::string& url) {
  MutexLock lock(mu_);
  record_.calls.push_back("navigate " + url);
}

void SimWebView::runUntilClosed() {
  MutexLock lock(mu_);
  closed_.wait(lock, [&]() REQUIRES(mu_) { return closing_; });
  // Added after waking, so "close" comes after "hide" in the record.
  record_.calls.push_back("close");
}

void SimWebView::minimise() {
  MutexLock lock(mu_);
  record_.calls.push_back("minimise");
}

void SimWebView::hideAndClose() {
  MutexLock lock(mu_);
  record_.calls.push_back("hide");
  record_.hidden = true;
  // Never reset: once closed, a later runUntilClosed returns at once.
  closing_ = true;
  closed_.notify_all();
}

ScreenPoint SimWebView::cursorPos() {
  MutexLock lock(mu_);
  return cursor_;
}

bool SimWebView::primaryButtonDown() {
  MutexLock lock(mu_);
  return buttonDown_;
}

WindowRect SimWebView::windowRect() {
  MutexLock lock(mu_);
  return record_.bounds;
}

void SimWebView::moveTo(int left, int top) {
  MutexLock lock(mu_);
  // Moves the corner only; the other bounds stay as present set them. Moves are counted rather
  // than added to calls.
  record_.bounds.left = left;
  record_.bounds.top = top;
  ++record_.moves;
}

void SimWebView::setMouse(ScreenPoint cursor, bool buttonDown) {
  MutexLock lock(mu_);
  cursor_ = cursor;
  buttonDown_ = buttonDown;
}

SimWebView::Record SimWebView::record() const {
  MutexLock lock(mu_);
  return record_;
}

}  // namespace velmora::platform
