/*
 * Plays the user of a tray icon: clicks are posted as callback messages, and menu choices wait in
 * a queue until the menu is opened.
 */
#include "platform/sim/sim_tray.h"

namespace velmora::platform {

void SimTray::clickMenu(uintptr_t id) {
  {
    MutexLock lock(mu_);
    answers_.push_back(id);
  }
  // Posted after the answer is queued, so the menu it opens finds its choice, and after mu_ is
  // released.
  postMessage(kTrayCallbackMessage, 1, kWmLButtonUp);
}

void SimTray::doubleClick() { postMessage(kTrayCallbackMessage, 1, kWmLButtonDblClk); }

uintptr_t SimTray::trackPopupMenu(const std::vector<MenuEntry>& entries) {
  MutexLock lock(mu_);
  lastMenu_ = entries;
  if (answers_.empty()) return 0;
  uintptr_t id = answers_.front();
  answers_.erase(answers_.begin());
  return id;
}

std::vector<MenuEntry> SimTray::lastMenu() const {
  MutexLock lock(mu_);
  return lastMenu_;
}

std::vector<QueuedTrayHost::Shown> SimTray::history() const {
  MutexLock lock(mu_);
  return history_;
}

void SimTray::changed(NotifyOp, const NotifyIconData&, const Shown& now) {
  MutexLock lock(mu_);
  history_.push_back(now);
}

}  // namespace velmora::platform
