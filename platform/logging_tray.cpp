#include "platform/logging_tray.h"

#include "base/format.h"
#include "base/log.h"

namespace velmora::platform {

uintptr_t LoggingTrayHost::trackPopupMenu(const std::vector<MenuEntry>&) {
  logLine("tray: menu cannot be shown without a display");
  return 0;
}

void LoggingTrayHost::changed(NotifyOp op, const NotifyIconData& data, const Shown& now) {
  if (op == NotifyOp::kDelete) {
    logLine("tray: icon removed");
    return;
  }
  if (data.uFlags & kNifInfo) {
    logf("tray: balloon {}: {}", quote(now.balloonTitle), quote(now.balloonText));
    return;
  }
  std::string icon = now.icon ? now.icon->path.filename().string() : "none";
  MutexLock lock(logMu_);
  if (icon == lastIcon_ && now.tip == lastTip_) return;
  lastIcon_ = icon;
  lastTip_ = now.tip;
  logf("tray: icon {} tip {}", icon, quote(now.tip));
}

}  // namespace velmora::platform
