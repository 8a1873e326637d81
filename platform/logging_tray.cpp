#include "platform/logging_tray.h"

#include <cstdlib>

#include "base/format.h"
#include "base/log.h"
#include "base/path.h"

namespace velmora::platform {

LoggingTrayHost::LoggingTrayHost() {
  if (const char* pick = std::getenv("VELMORA_TRAY_MENU_PICK")) pick_ = std::strtoul(pick, nullptr, 10);
}

uintptr_t LoggingTrayHost::trackPopupMenu(const std::vector<MenuEntry>& entries) {
  std::string items;
  for (const MenuEntry& e : entries) {
    if (e.separator) continue;
    if (!items.empty()) items += ", ";
    items += std::to_string(e.id) + " " + quote(e.label) + (e.grayed ? " (greyed)" : "");
  }
  logf("tray: menu without a display: {}; chosen: {}", items, pick_);
  return pick_;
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
  std::string icon = now.icon ? pathToUtf8(now.icon->path.filename()) : "none";
  MutexLock lock(logMu_);
  if (icon == lastIcon_ && now.tip == lastTip_) return;
  lastIcon_ = icon;
  lastTip_ = now.tip;
  logf("tray: icon {} tip {}", icon, quote(now.tip));
}

}  // namespace velmora::platform
