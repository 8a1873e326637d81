#pragma once
// Dark title bars and frames in the product's colours for the browser's top-level windows
// on Windows 11. Once started, a task styles every new visible browser window once a
// second; elsewhere nothing starts. Thread-safe to start; the sets belong to the task.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>

#include "base/clock.h"
#include "base/tasks.h"
#include "platform/process.h"
#include "platform/window_list.h"

namespace velmora::browser {

struct FrameAttribute {
  uint32_t id;
  uint32_t value;
};
// Set in this order, each as a 4-byte value.
inline constexpr FrameAttribute kFrameAttributes[] = {
    {20, 1},           // DWMWA_USE_IMMERSIVE_DARK_MODE
    {33, 2},           // DWMWA_WINDOW_CORNER_PREFERENCE: round
    {34, 0x002A2626},  // DWMWA_BORDER_COLOR
    {35, 0x000B0A0A},  // DWMWA_CAPTION_COLOR
    {36, 0x00F5F4F4},  // DWMWA_TEXT_COLOR
};

class FrameStyler {
 public:
  FrameStyler(platform::WindowList& windows, platform::Processes& processes, Clock& clock)
      : windows_(windows), processes_(processes), clock_(clock) {}

  // The first call checks the system and, on Windows 11, starts the styling task; later
  // calls do nothing.
  void startFrameStyler();
  // One pass: style each visible browser window not styled before.
  void styleFrames();
  // The enumeration callback; always asks to continue.
  bool frameEnum(platform::WindowHandle window);

  bool running() const;

 private:
  platform::WindowList& windows_;
  platform::Processes& processes_;
  Clock& clock_;
  std::once_flag started_;
  std::atomic<bool> running_{false};
  std::set<int> browserPids_;                // rebuilt every pass; styling task only
  std::set<platform::WindowHandle> styled_;  // only grows; styling task only
  TaskGroup tasks_;
};

}  // namespace velmora::browser
