#pragma once
// A tray host with no notification area to draw in: it keeps the icon's state and logs
// every change. The menu it is asked to show is logged and answered with the command id in
// VELMORA_TRAY_MENU_PICK (none: dismissed), so scripts and tests can use the menu. The
// headless hosts of each platform build on it and add only how requests arrive.

#include <string>

#include "base/mutex.h"
#include "platform/queued_tray.h"

namespace velmora::platform {

class LoggingTrayHost : public QueuedTrayHost {
 public:
  LoggingTrayHost();
  uintptr_t trackPopupMenu(const std::vector<MenuEntry>& entries) override;

 protected:
  void changed(NotifyOp op, const NotifyIconData& data, const Shown& now) override;

 private:
  Mutex logMu_;
  std::string lastIcon_ GUARDED_BY(logMu_);
  std::string lastTip_ GUARDED_BY(logMu_);
  uintptr_t pick_ = 0;
};

}  // namespace velmora::platform
