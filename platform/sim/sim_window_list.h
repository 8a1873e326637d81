/*
 * A test scripts the windows with put and remove, code under test sees them through the WindowList
 * overrides, and the test then reads back what was set with attributesSet. Setting an attribute
 * only extends the log; it changes no window.
 */
#pragma once
// Test double for top-level windows: a scripted set of windows, and a record of every
// attribute set on them. Thread-safe.

#include <map>
#include <vector>

#include "base/mutex.h"
#include "platform/window_list.h"

namespace velmora::platform {

class SimWindowList final : public WindowList {
 public:
  struct Window {
    bool visible = true;
    int pid = 0;
    std::string className;
  };
  struct AttributeSet {
    WindowHandle window;
    uint32_t attribute;
    uint32_t value;
  };

  explicit SimWindowList(bool windows11 = true) : windows11_(windows11) {}
  void put(WindowHandle w, Window window);
  void remove(WindowHandle w);
  std::vector<AttributeSet> attributesSet() const;

  bool isWindows11() override { return windows11_; }
  void enumWindows(const std::function<bool(WindowHandle)>& visit) override;
  bool isVisible(WindowHandle w) override;
  int ownerPid(WindowHandle w) override;
  std::string className(WindowHandle w) override;
  void setAttribute(WindowHandle w, uint32_t attribute, uint32_t value) override;

 private:
  // Fixed at construction, so isWindows11 reads it without the lock.
  const bool windows11_;
  mutable Mutex mu_;
  // Ordered by handle, so enumWindows visits in ascending handle order, not in the order of the
  // put calls.
  std::map<WindowHandle, Window> windows_ GUARDED_BY(mu_);
  std::vector<AttributeSet> set_ GUARDED_BY(mu_);
};

}  // namespace velmora::platform
