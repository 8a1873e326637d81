#include "platform/queued_tray.h"

#include "base/file.h"

namespace velmora::platform {

std::string fromU16(const char16_t* field, size_t size) {
  std::string out;
  for (size_t i = 0; i < size && field[i] != 0; i++) {
    uint32_t c = field[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < size && field[i + 1] >= 0xDC00 && field[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (field[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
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
    std::lock_guard lock(mu_);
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
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return quit_ || !queue_.empty(); });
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
    std::lock_guard lock(mu_);
    if (quit_) return;
    queue_.emplace_back(message, wParam, lParam);
  }
  cv_.notify_all();
}

void QueuedTrayHost::postQuitMessage() {
  {
    std::lock_guard lock(mu_);
    quit_ = true;
  }
  cv_.notify_all();
}

QueuedTrayHost::Shown QueuedTrayHost::shown() const {
  std::lock_guard lock(mu_);
  return shown_;
}

}  // namespace velmora::platform
