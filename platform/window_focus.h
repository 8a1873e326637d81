#pragma once
// Top-level windows of other processes, to bring one to the front. Windows: EnumWindows,
// IsIconic/ShowWindow, SetForegroundWindow. POSIX without a window manager has no windows
// to list and reports failure.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"

namespace velmora::platform {

struct TopWindow {
  uintptr_t handle = 0;
  int pid = 0;  // owning process
  bool visible = false;
  std::string title;
  bool minimised = false;
};

class WindowFocus {
 public:
  virtual ~WindowFocus() = default;
  // Every top-level window in the system's order (topmost first).
  virtual Result<std::vector<TopWindow>> topWindows() = 0;
  virtual void restore(uintptr_t handle) = 0;
  // False when the system refused.
  virtual bool bringToFront(uintptr_t handle) = 0;
};

std::unique_ptr<WindowFocus> makeWindowFocus();

}  // namespace velmora::platform
