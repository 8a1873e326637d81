#include "platform/window_list.h"

// clang-format off
#include "platform/win32/win_api.h"
#include <dwmapi.h>
// clang-format on

#include "platform/win32/win_error.h"

namespace velmora::platform {
namespace {

HWND asWindow(WindowHandle w) { return reinterpret_cast<HWND>(w); }

BOOL CALLBACK visitOne(HWND w, LPARAM visit) {
  return (*reinterpret_cast<const std::function<bool(WindowHandle)>*>(visit))(
             reinterpret_cast<WindowHandle>(w))
             ? TRUE
             : FALSE;
}

class WinWindowList final : public WindowList {
 public:
  // RtlGetVersion tells the truth where GetVersionEx answers by the manifest; Windows 11
  // is build 22000 and later of version 10.
  bool isWindows11() override {
    using Fn = LONG(WINAPI*)(OSVERSIONINFOW*);
    auto get = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    OSVERSIONINFOW v{};
    v.dwOSVersionInfoSize = sizeof v;
    if (get == nullptr || get(&v) != 0) return false;
    return v.dwMajorVersion > 10 || (v.dwMajorVersion == 10 && v.dwBuildNumber >= 22000);
  }

  void enumWindows(const std::function<bool(WindowHandle)>& visit) override {
    ::EnumWindows(visitOne, reinterpret_cast<LPARAM>(&visit));
  }

  bool isVisible(WindowHandle w) override { return ::IsWindowVisible(asWindow(w)) != FALSE; }

  int ownerPid(WindowHandle w) override {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(asWindow(w), &pid);
    return static_cast<int>(pid);
  }

  std::string className(WindowHandle w) override {
    wchar_t buf[256];
    int n = ::GetClassNameW(asWindow(w), buf, static_cast<int>(std::size(buf)));
    return n > 0 ? fromWide(std::wstring_view(buf, static_cast<size_t>(n))) : std::string();
  }

  void setAttribute(WindowHandle w, uint32_t attribute, uint32_t value) override {
    DWORD v = value;
    (void)::DwmSetWindowAttribute(asWindow(w), attribute, &v, sizeof v);  // results are not examined
  }
};

}  // namespace

std::unique_ptr<WindowList> makeWindowList() { return std::make_unique<WinWindowList>(); }

}  // namespace velmora::platform
