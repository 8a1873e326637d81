#include <atomic>
#include <cstring>

// clang-format off
#include "platform/win32/win_api.h"
#include <shellapi.h>
// clang-format on

#include "base/format.h"
#include "base/log.h"
#include "base/path.h"
#include "platform/logging_tray.h"
#include "platform/win32/win_error.h"

namespace velmora::platform {
namespace {

constexpr const wchar_t* kTaskbarCreated = L"TaskbarCreated";

// The notification icon of a hidden message window, its popup menu and its message loop,
// all on the thread that created the window. Every change is also kept and logged by the
// queued host beneath, which takes over entirely when no window can be made (a session
// without a desktop): the icon's state is then only logged, as on a headless system.
class WindowTray final : public LoggingTrayHost {
 public:
  ~WindowTray() override {
    HWND w = window_.exchange(nullptr);
    if (w == nullptr) return;
    // The window procedure no longer calls out: its owner may be gone by now.
    ::SetWindowLongPtrW(w, GWLP_USERDATA, 0);
    ::DestroyWindow(w);
    ::UnregisterClassW(className_.c_str(), ::GetModuleHandleW(nullptr));
  }

  IconHandle loadIcon(const std::filesystem::path& path) override {
    auto* h = static_cast<HICON>(
        ::LoadImageW(nullptr, path.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE));
    if (h == nullptr) {
      DWORD code = ::GetLastError();
      // A file that is there but no icon leaves no error code.
      logf("tray: icon {} not loaded: {}", quote(pathToUtf8(path)),
           code != 0 ? winError("LoadImage", code).message() : "not an icon");
      return nullptr;
    }
    return IconHandle(new Icon{path, reinterpret_cast<uintptr_t>(h)}, [](const Icon* icon) {
      ::DestroyIcon(reinterpret_cast<HICON>(icon->system));
      delete icon;
    });
  }

  bool createWindow(const std::string& className, const std::string& title, IconHandle icon,
                    WindowProc proc) override {
    LoggingTrayHost::createWindow(className, title, icon, proc);
    proc_ = std::move(proc);
    className_ = toWide(className);
    HINSTANCE module = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = windowProc;
    wc.hInstance = module;
    wc.hIcon = wc.hIconSm = icon ? reinterpret_cast<HICON>(icon->system) : nullptr;
    wc.lpszClassName = className_.c_str();
    ::RegisterClassExW(&wc);
    HWND w = ::CreateWindowExW(0, className_.c_str(), toWide(title).c_str(), 0, 0, 0, 0, 0, nullptr, nullptr,
                               module, this);
    if (w == nullptr) {
      logf("tray: no notification area ({}); the icon is only logged",
           lastWinError("CreateWindow").message());
      return true;
    }
    window_ = w;
    return true;
  }

  uint32_t registerTaskbarCreated() override {
    if (window_ == nullptr) return 0;
    taskbarCreated_ = ::RegisterWindowMessageW(kTaskbarCreated);
    return taskbarCreated_;
  }

  bool notifyIcon(NotifyOp op, const NotifyIconData& data) override {
    bool kept = LoggingTrayHost::notifyIcon(op, data);
    HWND w = window_;
    if (w == nullptr) return kept;
    NOTIFYICONDATAW n{};
    n.cbSize = sizeof n;
    n.hWnd = w;
    n.uID = data.uID;
    n.uFlags = data.uFlags;
    n.uCallbackMessage = data.uCallbackMessage;
    n.hIcon = data.hIcon ? reinterpret_cast<HICON>(data.hIcon->system) : nullptr;
    // An icon that did not load shows the system's program icon (IDI_APPLICATION) rather
    // than a blank.
    if ((data.uFlags & kNifIcon) && n.hIcon == nullptr)
      n.hIcon = ::LoadIconW(nullptr, MAKEINTRESOURCEW(32512));
    static_assert(sizeof n.szTip == sizeof data.szTip && sizeof n.szInfo == sizeof data.szInfo &&
                  sizeof n.szInfoTitle == sizeof data.szInfoTitle);
    std::memcpy(n.szTip, data.szTip, sizeof n.szTip);
    std::memcpy(n.szInfo, data.szInfo, sizeof n.szInfo);
    std::memcpy(n.szInfoTitle, data.szInfoTitle, sizeof n.szInfoTitle);
    n.uTimeout = data.uVersion;
    n.dwInfoFlags = data.dwInfoFlags;
    static constexpr DWORD kOps[] = {NIM_ADD, NIM_MODIFY, NIM_DELETE};
    bool shown = ::Shell_NotifyIconW(kOps[static_cast<int>(op)], &n) != FALSE;
    if (!shown && op == NotifyOp::kAdd) logLine("tray: the notification area refused the icon");
    return shown;
  }

  void runMessageLoop() override {
    if (window_ == nullptr) return LoggingTrayHost::runMessageLoop();
    MSG m;
    while (::GetMessageW(&m, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&m);
      ::DispatchMessageW(&m);
    }
  }

  void postMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    HWND w = window_;
    if (w == nullptr) return LoggingTrayHost::postMessage(message, wParam, lParam);
    ::PostMessageW(w, message, wParam, lParam);
  }

  void postQuitMessage() override {
    if (window_ == nullptr) return LoggingTrayHost::postQuitMessage();
    ::PostQuitMessage(0);
  }

  uintptr_t trackPopupMenu(const std::vector<MenuEntry>& entries) override {
    HWND w = window_;
    if (w == nullptr) return LoggingTrayHost::trackPopupMenu(entries);
    HMENU menu = ::CreatePopupMenu();
    if (menu == nullptr) return 0;
    for (const MenuEntry& e : entries) {
      if (e.separator) {
        ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      } else {
        ::AppendMenuW(menu, MF_STRING | (e.grayed ? MF_GRAYED : 0), e.id, toWide(e.label).c_str());
      }
    }
    POINT at{};
    ::GetCursorPos(&at);
    // Without the foreground the menu would not close when the user clicks elsewhere.
    ::SetForegroundWindow(w);
    auto chosen = static_cast<uintptr_t>(
        ::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, w, nullptr));
    ::DestroyMenu(menu);
    return chosen;
  }

 private:
  static LRESULT CALLBACK windowProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
      ::SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<WindowTray*>(::GetWindowLongPtrW(w, GWLP_USERDATA));
    if (self != nullptr && self->handles(message)) {
      self->proc_(message, wParam, lParam);
      return 0;
    }
    return ::DefWindowProcW(w, message, wParam, lParam);
  }

  // The tray's own messages and the application's range (WM_APP to 0xBFFF) go to its
  // procedure; the system's go to the default one.
  bool handles(UINT message) const {
    return message == kWmDestroy || (message >= WM_APP && message < 0xC000) ||
           (taskbarCreated_ != 0 && message == taskbarCreated_);
  }

  std::atomic<HWND> window_{nullptr};
  std::wstring className_;
  WindowProc proc_;              // set before the window exists, then only read by its thread
  uint32_t taskbarCreated_ = 0;  // likewise
};

}  // namespace

std::unique_ptr<TrayHost> makeTrayHost() { return std::make_unique<WindowTray>(); }

}  // namespace velmora::platform
