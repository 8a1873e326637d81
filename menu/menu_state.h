#pragma once
// What the server and the window share for the run.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>

#include "base/clock.h"

namespace velmora::menu {

using WindowActionHandler = std::function<void(std::string_view action)>;

struct MenuState {
  // Unix seconds of the page's last sign of life (fallback mode).
  std::atomic<int64_t> lastPing{0};
  // Window drags started.
  std::atomic<int32_t> dragCount{0};
  // Set once by the native window before the page is loaded; absent in fallback mode.
  void setWindowAction(WindowActionHandler handler) {
    windowAction_ = std::move(handler);
    hasWindow_.store(true, std::memory_order_release);
  }
  // Runs the handler; false when there is no native window.
  bool windowAction(std::string_view action) const {
    if (!hasWindow_.load(std::memory_order_acquire)) return false;
    windowAction_(action);
    return true;
  }

 private:
  WindowActionHandler windowAction_;
  std::atomic<bool> hasWindow_{false};
};

inline int64_t unixSeconds(const Clock& clock) {
  return std::chrono::duration_cast<std::chrono::seconds>(clock.wallNow().time_since_epoch()).count();
}

}  // namespace velmora::menu
