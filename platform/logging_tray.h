#pragma once
// A tray host with no notification area to draw in: it keeps the icon's state and logs
// every change, and has no menu to show. The headless hosts of each platform build on it
// and add only how a quit request arrives.

#include <string>

#include "base/mutex.h"
#include "platform/queued_tray.h"

namespace velmora::platform {

class LoggingTrayHost : public QueuedTrayHost {
 public:
  uintptr_t trackPopupMenu(const std::vector<MenuEntry>& entries) override;

 protected:
  void changed(NotifyOp op, const NotifyIconData& data, const Shown& now) override;

 private:
  Mutex logMu_;
  std::string lastIcon_ GUARDED_BY(logMu_);
  std::string lastTip_ GUARDED_BY(logMu_);
};

}  // namespace velmora::platform
