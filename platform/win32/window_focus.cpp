#include "platform/window_focus.h"

#include <algorithm>

#include "platform/win32/win_api.h"
#include "platform/win32/win_error.h"

namespace velmora::platform {
namespace {

HWND asWindow(uintptr_t w) { return reinterpret_cast<HWND>(w); }

class WinWindowFocus final : public WindowFocus {
 public:
  Result<std::vector<TopWindow>> topWindows() override {
    std::vector<TopWindow> out;
    if (!::EnumWindows(collect, reinterpret_cast<LPARAM>(&out))) return fail(lastWinError("list windows"));
    return out;
  }

  void restore(uintptr_t handle) override { ::ShowWindow(asWindow(handle), SW_RESTORE); }

  bool bringToFront(uintptr_t handle) override { return ::SetForegroundWindow(asWindow(handle)) != FALSE; }

 private:
  static BOOL CALLBACK collect(HWND w, LPARAM out) {
    TopWindow t;
    t.handle = reinterpret_cast<uintptr_t>(w);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(w, &pid);
    t.pid = static_cast<int>(pid);
    t.visible = ::IsWindowVisible(w) != FALSE;
    t.minimised = ::IsIconic(w) != FALSE;
    int length = ::GetWindowTextLengthW(w);
    if (length > 0) {
      std::wstring title(static_cast<size_t>(length) + 1, L'\0');
      int n = ::GetWindowTextW(w, title.data(), length + 1);
      t.title = fromWide(std::wstring_view(title.data(), static_cast<size_t>(std::max(n, 0))));
    }
    reinterpret_cast<std::vector<TopWindow>*>(out)->push_back(std::move(t));
    return TRUE;
  }
};

}  // namespace

std::unique_ptr<WindowFocus> makeWindowFocus() { return std::make_unique<WinWindowFocus>(); }

}  // namespace velmora::platform
