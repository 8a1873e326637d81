#pragma once
// Test double for the tray host: tests click the icon, choose menu entries and read the
// tip and the icon shown. Thread-safe.

#include <vector>

#include "base/mutex.h"
#include "platform/queued_tray.h"

namespace velmora::platform {

class SimTray final : public QueuedTrayHost {
 public:
  // Left click on the icon, then the menu answers with id (0: dismissed).
  void clickMenu(uintptr_t id);
  void doubleClick();
  uintptr_t trackPopupMenu(const std::vector<MenuEntry>& entries) override;
  // The last menu shown.
  std::vector<MenuEntry> lastMenu() const;
  // Every change in order, for animation tests.
  std::vector<Shown> history() const;

 protected:
  void changed(NotifyOp op, const NotifyIconData& data, const Shown& now) override;

 private:
  mutable Mutex mu_;
  std::vector<uintptr_t> answers_ GUARDED_BY(mu_);
  std::vector<MenuEntry> lastMenu_ GUARDED_BY(mu_);
  std::vector<Shown> history_ GUARDED_BY(mu_);
};

}  // namespace velmora::platform
