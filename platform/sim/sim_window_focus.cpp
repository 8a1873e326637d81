/*
 * Serves the windows given at construction and logs the handles passed in, all under one mutex.
 * Both logs keep call order and duplicates, and also take handles that match no window. Restoring
 * clears the minimised flag, so a later topWindows shows the change.
 */
#include "platform/sim/sim_window_focus.h"

namespace velmora::platform {

Result<std::vector<TopWindow>> SimWindowFocus::topWindows() {
  MutexLock lock(mu_);
  return windows_;
}

void SimWindowFocus::restore(uintptr_t handle) {
  MutexLock lock(mu_);
  restored_.push_back(handle);
  for (TopWindow& w : windows_) {
    if (w.handle == handle) w.minimised = false;
  }
}

bool SimWindowFocus::bringToFront(uintptr_t handle) {
  MutexLock lock(mu_);
  front_.push_back(handle);
  return true;
}

std::vector<uintptr_t> SimWindowFocus::restored() const {
  MutexLock lock(mu_);
  return restored_;
}

std::vector<uintptr_t> SimWindowFocus::broughtToFront() const {
  MutexLock lock(mu_);
  return front_;
}

}  // namespace velmora::platform
