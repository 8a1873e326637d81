#pragma once
// A tray host without a desktop shell: a message queue for the window procedure and the
// icon's last state. The headless POSIX host and the test double build on it.

#include <condition_variable>
#include <deque>
#include <optional>
#include <string>
#include <tuple>

#include "base/mutex.h"
#include "platform/tray.h"

namespace velmora::platform {

class QueuedTrayHost : public TrayHost {
 public:
  IconHandle loadIcon(const std::filesystem::path& path) override;
  bool createWindow(const std::string& className, const std::string& title, IconHandle icon,
                    WindowProc proc) override;
  uint32_t registerTaskbarCreated() override { return 0; }
  bool notifyIcon(NotifyOp op, const NotifyIconData& data) override;
  void runMessageLoop() override;
  void postMessage(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0) override;
  void postQuitMessage() override;

  // The icon as the shell would show it now. Thread-safe.
  struct Shown {
    bool visible = false;
    IconHandle icon;
    std::string tip;
    std::string balloonTitle;
    std::string balloonText;
  };
  Shown shown() const;

 protected:
  // Called after every change, with the lock released (for logging).
  virtual void changed(NotifyOp op, const NotifyIconData& data, const Shown& now) = 0;

 private:
  mutable Mutex mu_;
  std::condition_variable_any cv_;
  std::deque<std::tuple<uint32_t, uintptr_t, intptr_t>> queue_ GUARDED_BY(mu_);
  bool quit_ GUARDED_BY(mu_) = false;
  Shown shown_ GUARDED_BY(mu_);
  WindowProc proc_;  // set before the loop runs, then only read by it
};

// UTF-16 fixed field (NUL-terminated) to UTF-8.
std::string fromU16(const char16_t* field, size_t size);

}  // namespace velmora::platform
