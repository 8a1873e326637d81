#include "platform/queued_tray.h"

#include "base/file.h"
#include "base/utf16.h"

namespace velmora::platform {

std::string fromU16(const char16_t* field, size_t size) {
  size_t n = 0;
  while (n < size && field[n] != 0) n++;
  return utf16ToUtf8(std::u16string_view(field, n));
}

IconHandle QueuedTrayHost::loadIcon(const std::filesystem::path& path) {
  // An icon file starts with reserved 0 and type 1.
  auto head = readFile(path, 1 << 24);
  if (!head || head->size() < 6 || head->compare(0, 4, std::string("\0\0\1\0", 4)) != 0) return nullptr;
  return std::make_shared<const Icon>(Icon{path});
}

bool QueuedTrayHost::createWindow(const std::string&, const std::string&, IconHandle, WindowProc proc) {
  proc_ = std::move(proc);
  return true;
}

bool QueuedTrayHost::notifyIcon(NotifyOp op, const NotifyIconData& data) {
  Shown now;
  {
    MutexLock lock(mu_);
    switch (op) {
      case NotifyOp::kAdd:
        shown_.visible = true;
        [[fallthrough]];
      case NotifyOp::kModify:
        if (!shown_.visible) return false;
        if (data.uFlags & kNifIcon) shown_.icon = data.hIcon;
        if (data.uFlags & kNifTip) shown_.tip = fromU16(data.szTip, std::size(data.szTip));
        if (data.uFlags & kNifInfo) {
          shown_.balloonTitle = fromU16(data.szInfoTitle, std::size(data.szInfoTitle));
          shown_.balloonText = fromU16(data.szInfo, std::size(data.szInfo));
        }
        break;
      case NotifyOp::kDelete:
        shown_ = Shown{};
        break;
    }
    now = shown_;
  }
  changed(op, data, now);
  return true;
}

void QueuedTrayHost::runMessageLoop() {
  for (;;) {
    std::tuple<uint32_t, uintptr_t, intptr_t> m;
    {
      MutexLock lock(mu_);
      cv_.wait(lock, [&]() REQUIRES(mu_) { return quit_ || !queue_.empty(); });
      // Messages posted before the quit message are still dispatched, as GetMessage does.
      if (queue_.empty()) return;
      m = queue_.front();
      queue_.pop_front();
    }
    if (proc_) proc_(std::get<0>(m), std::get<1>(m), std::get<2>(m));
  }
}

void QueuedTrayHost::postMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  {
    MutexLock lock(mu_);
    if (quit_) return;
    queue_.emplace_back(message, wParam, lParam);
  }
  cv_.notify_all();
}

void QueuedTrayHost::postQuitMessage() {
  {
    MutexLock lock(mu_);
    quit_ = true;
  }
  cv_.notify_all();
}

QueuedTrayHost::Shown QueuedTrayHost::shown() const {
  MutexLock lock(mu_);
  return shown_;
}

}  // namespace velmora::platform
