/*
 * Answers window queries from a scripted map, with one mutex over the map and the attribute log. A
 * handle that is not in the map reads as invisible, pid 0 and an empty class name.
 */
#include "platform/sim/sim_window_list.h"

namespace velmora::platform {

void SimWindowList::put(WindowHandle w, Window window) {
  MutexLock lock(mu_);
  windows_[w] = std::move(window);
}

void SimWindowList::remove(WindowHandle w) {
  MutexLock lock(mu_);
  windows_.erase(w);
}

std::vector<SimWindowList::AttributeSet> SimWindowList::attributesSet() const {
  MutexLock lock(mu_);
  return set_;
}

void SimWindowList::enumWindows(const std::function<bool(WindowHandle)>& visit) {
  // The handles are copied first so that visit runs without the lock: it may call isVisible or
  // ownerPid, which take mu_ themselves. A window removed in the meantime is still visited.
  std::vector<WindowHandle> handles;
  {
    MutexLock lock(mu_);
    for (const auto& [w, window] : windows_) handles.push_back(w);
  }
  for (WindowHandle w : handles) {
    if (!visit(w)) return;
  }
}

bool SimWindowList::isVisible(WindowHandle w) {
  MutexLock lock(mu_);
  auto it = windows_.find(w);
  return it != windows_.end() && it->second.visible;
}

int SimWindowList::ownerPid(WindowHandle w) {
  MutexLock lock(mu_);
  auto it = windows_.find(w);
  return it != windows_.end() ? it->second.pid : 0;
}

std::string SimWindowList::className(WindowHandle w) {
  MutexLock lock(mu_);
  auto it = windows_.find(w);
  return it != windows_.end() ? it->second.className.substr(0, 63) : std::string();
}

void SimWindowList::setAttribute(WindowHandle w, uint32_t attribute, uint32_t value) {
  MutexLock lock(mu_);
  // Logged in call order, even for a handle that is not in the map.
  set_.push_back({w, attribute, value});
}

}  // namespace velmora::platform
