#pragma once
// The notification-area icon and its hidden window, in the shape of the Windows calls
// (a window procedure, Shell_NotifyIconW records, a popup menu), so the tray logic above
// it is the same on every platform. POSIX has no notification area here: its host keeps
// the state, logs changes, and turns SIGINT/SIGTERM into the quit message.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora::platform {

inline constexpr uint32_t kWmNull = 0x0000;
inline constexpr uint32_t kWmDestroy = 0x0002;
inline constexpr uint32_t kWmLButtonUp = 0x0202;
inline constexpr uint32_t kWmLButtonDblClk = 0x0203;
inline constexpr uint32_t kWmRButtonUp = 0x0205;
inline constexpr uint32_t kTrayCallbackMessage = 0x8001;  // WM_APP + 1
inline constexpr uint32_t kTrayQuitMessage = 0x8002;      // WM_APP + 2

inline constexpr uint32_t kNifMessage = 0x1;
inline constexpr uint32_t kNifIcon = 0x2;
inline constexpr uint32_t kNifTip = 0x4;
inline constexpr uint32_t kNifInfo = 0x10;
inline constexpr uint32_t kNiifInfo = 0x1;

enum class NotifyOp { kAdd, kModify, kDelete };

// A loaded icon. Opaque to callers; null means "not loaded".
struct Icon {
  std::filesystem::path path;
  uintptr_t system = 0;  // the system's icon handle where there is one (Windows HICON)
};
using IconHandle = std::shared_ptr<const Icon>;

// The fields of NOTIFYICONDATAW that the tray uses, with the same fixed text sizes.
struct NotifyIconData {
  uint32_t uID = 1;
  uint32_t uFlags = 0;
  uint32_t uCallbackMessage = 0;
  IconHandle hIcon;
  char16_t szTip[128] = {};
  char16_t szInfo[256] = {};
  uint32_t uVersion = 0;  // shared with the balloon time-out
  char16_t szInfoTitle[64] = {};
  uint32_t dwInfoFlags = 0;
};

struct MenuEntry {
  uintptr_t id = 0;
  std::string label;
  bool separator = false;
  bool grayed = false;
};

using WindowProc = std::function<void(uint32_t message, uintptr_t wParam, intptr_t lParam)>;

// Not thread-safe except where a method says so: the window, the loop and the menu belong
// to the thread that created the window.
class TrayHost {
 public:
  virtual ~TrayHost() = default;
  // LoadImageW from a file; null when missing or not an icon. Any thread.
  virtual IconHandle loadIcon(const std::filesystem::path& path) = 0;
  // Registers the class and creates the hidden window; messages go to proc.
  virtual bool createWindow(const std::string& className, const std::string& title, IconHandle icon,
                            WindowProc proc) = 0;
  // Id of the "TaskbarCreated" message, 0 when registration failed.
  virtual uint32_t registerTaskbarCreated() = 0;
  // Shell_NotifyIconW. Any thread.
  virtual bool notifyIcon(NotifyOp op, const NotifyIconData& data) = 0;
  // Dispatches messages until the quit message has been posted by the window procedure.
  virtual void runMessageLoop() = 0;
  // PostMessageW to the window. Any thread.
  virtual void postMessage(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0) = 0;
  // PostQuitMessage from the window procedure.
  virtual void postQuitMessage() = 0;
  // Shows the menu at the cursor and returns the chosen id, 0 when dismissed.
  virtual uintptr_t trackPopupMenu(const std::vector<MenuEntry>& entries) = 0;
};

std::unique_ptr<TrayHost> makeTrayHost();

}  // namespace velmora::platform
