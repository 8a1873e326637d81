#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/format.h"
#include "base/log.h"
#include "base/mutex.h"
#include "base/path.h"
#include "platform/queued_tray.h"

namespace velmora::platform {
namespace {

int gSignalPipe[2] = {-1, -1};

// 1: quit (SIGINT, SIGTERM); 2: a click on the icon (SIGUSR1).
void onSignal(int sig) {
  int saved = errno;
  char b = sig == SIGUSR1 ? 2 : 1;
  (void)!::write(gSignalPipe[1], &b, 1);
  errno = saved;
}

// No notification area here: the state is kept and every change logged. SIGINT and
// SIGTERM become the tray's quit request, so the launcher shuts down in order. SIGUSR1 is a
// click on the icon; the menu it opens is logged and answered with the command id in
// VELMORA_TRAY_MENU_PICK (none: dismissed), so scripts and tests can use the menu.
class HeadlessTray final : public QueuedTrayHost {
 public:
  HeadlessTray() {
    if (const char* pick = std::getenv("VELMORA_TRAY_MENU_PICK")) pick_ = std::strtoul(pick, nullptr, 10);
  }

  ~HeadlessTray() override {
    if (watcher_.joinable()) {
      watcher_.request_stop();
      char b = 0;
      (void)!::write(gSignalPipe[1], &b, 1);
    }
  }

  bool createWindow(const std::string& className, const std::string& title, IconHandle icon,
                    WindowProc proc) override {
    QueuedTrayHost::createWindow(className, title, std::move(icon), std::move(proc));
    if (gSignalPipe[0] < 0 && ::pipe2(gSignalPipe, O_CLOEXEC) != 0) return false;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGUSR1, &sa, nullptr);
    watcher_ = std::jthread([this](std::stop_token stop) {
      char b;
      while (!stop.stop_requested()) {
        ssize_t n = ::read(gSignalPipe[0], &b, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || stop.stop_requested()) return;
        if (b == 1) postMessage(kTrayQuitMessage);
        if (b == 2) postMessage(kTrayCallbackMessage, 0, kWmLButtonUp);
      }
    });
    return true;
  }

  uintptr_t trackPopupMenu(const std::vector<MenuEntry>& entries) override {
    std::string items;
    for (const MenuEntry& e : entries) {
      if (e.separator) continue;
      if (!items.empty()) items += ", ";
      items += std::to_string(e.id) + " " + quote(e.label) + (e.grayed ? " (greyed)" : "");
    }
    logf("tray: menu without a display: {}; chosen: {}", items, pick_);
    return pick_;
  }

 protected:
  void changed(NotifyOp op, const NotifyIconData& data, const Shown& now) override {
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

 private:
  Mutex logMu_;
  std::string lastIcon_ GUARDED_BY(logMu_);
  std::string lastTip_ GUARDED_BY(logMu_);
  uintptr_t pick_ = 0;
  std::jthread watcher_;
};

}  // namespace

std::unique_ptr<TrayHost> makeTrayHost() { return std::make_unique<HeadlessTray>(); }

}  // namespace velmora::platform
