/*
 * Drives the Win32 desktop for a test: it finds windows, posts messages and keys, fills edit
 * controls, probes tray icons and saves a picture of the screen. Windows travel as the integer
 * form of an HWND, with 0 for none, and text is converted from UTF-8 to UTF-16 on its way to the
 * API. TestWindow keeps a window on a thread of its own, because a window's messages go to the
 * thread that created it. Closing the window ends that thread's loop, and close() then joins it.
 */
#include "tests/support/desktop.h"

// clang-format off
#include "tests/support/win32/win_test_api.h"
#include <shellapi.h>
// clang-format on

#include <algorithm>
#include <fstream>
#include <future>
#include <string_view>
#include <vector>

#include "base/utf16.h"

namespace velmora::testing::desktop {
namespace {

HWND asWindow(Window w) { return reinterpret_cast<HWND>(w); }

// wchar_t has 16 bits on Windows, so the UTF-16 units copy over one for one, surrogate pairs
// included.
std::wstring wide(const std::string& s) {
  std::u16string u = utf8ToUtf16(s);
  return std::wstring(u.begin(), u.end());
}

// Window and id together identify a tray icon. No uFlags are set, so the other fields carry
// nothing.
NOTIFYICONDATAW iconOf(Window w, uint32_t id) {
  NOTIFYICONDATAW n{};
  n.cbSize = sizeof n;
  n.hWnd = asWindow(w);
  n.uID = id;
  return n;
}

}  // namespace

Window findWindow(const std::string& className, const std::string& title) {
  // FindWindowW would stop at the first window of the class, which may be a hidden one.
  std::wstring c = wide(className), t = wide(title);
  HWND w = nullptr;
  // Each search resumes after the previous match. A null title matches any, so an empty title
  // means the class alone decides.
  while ((w = ::FindWindowExW(nullptr, w, c.c_str(), title.empty() ? nullptr : t.c_str())) != nullptr) {
    if (::IsWindowVisible(w)) return reinterpret_cast<Window>(w);
  }
  return 0;
}

std::vector<Window> windowsOf(int pid, const std::string& className) {
  std::wstring c = wide(className);
  std::vector<Window> found;
  HWND w = nullptr;
  while ((w = ::FindWindowExW(nullptr, w, c.c_str(), nullptr)) != nullptr) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(w, &owner);
    // The class alone is not enough, as other processes may have windows of the same class.
    if (owner == static_cast<DWORD>(pid) && ::IsWindowVisible(w))
      found.push_back(reinterpret_cast<Window>(w));
  }
  return found;
}

// Takes the first match, visible or not. The title is passed even when empty, so it is no wildcard
// here as it is in findWindow.
Window findHiddenWindow(const std::string& className, const std::string& title) {
  std::wstring c = wide(className), t = wide(title);
  return reinterpret_cast<Window>(::FindWindowW(c.c_str(), t.c_str()));
}

std::string visibleWindows() {
  std::string out;
  ::EnumWindows(
      [](HWND w, LPARAM to) -> BOOL {
        if (!::IsWindowVisible(w)) return TRUE;
        // Longer names are cut to fit, and a failed call gives an empty one.
        wchar_t cls[128] = {}, title[256] = {};
        int c = ::GetClassNameW(w, cls, 128), t = ::GetWindowTextW(w, title, 256);
        *reinterpret_cast<std::string*>(to) +=
            utf16ToUtf8(std::u16string(cls, cls + std::max(c, 0))) + " \"" +
            utf16ToUtf8(std::u16string(title, title + std::max(t, 0))) + "\"\n";
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out;
}

// Only queues the message: it returns before the window has handled it.
void post(Window w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  ::PostMessageW(asWindow(w), message, wParam, lParam);
}

// Fills the first Edit control at any depth below w and returns false if there is none. WM_SETTEXT
// replaces the whole text without simulating keys. It is sent, not posted, because the system
// carries the string across to another process only while the sender waits.
bool typeInto(Window w, const std::string& text) {
  HWND edit = nullptr;
  ::EnumChildWindows(
      asWindow(w),
      [](HWND child, LPARAM found) -> BOOL {
        // A longer class name is cut to 15 characters and so cannot be mistaken for "Edit".
        wchar_t cls[16] = {};
        ::GetClassNameW(child, cls, 16);
        if (std::wstring_view(cls) != L"Edit") return TRUE;
        *reinterpret_cast<HWND*>(found) = child;
        // Ends the enumeration, so the first match is kept.
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&edit));
  if (edit == nullptr) return false;
  std::wstring t = wide(text);
  return ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str())) != FALSE;
}

void pressKey(Window w, unsigned virtualKey) {
  post(w, WM_KEYDOWN, virtualKey, 1);
  // The low bits hold a repeat count of 1; the two top bits say that the key was down and is now
  // being released.
  post(w, WM_KEYUP, virtualKey, static_cast<intptr_t>(0xC0000001));
}

// Every process that registers the same name gets the same number, so a test can post another
// program's own message.
uint32_t registeredMessage(const std::string& name) { return ::RegisterWindowMessageW(wide(name).c_str()); }

// A modify with no fields flagged changes nothing, and it fails when the icon does not exist.
bool notifyIconShown(Window w, uint32_t id) {
  NOTIFYICONDATAW n = iconOf(w, id);
  return ::Shell_NotifyIconW(NIM_MODIFY, &n) != FALSE;
}

bool removeNotifyIcon(Window w, uint32_t id) {
  NOTIFYICONDATAW n = iconOf(w, id);
  return ::Shell_NotifyIconW(NIM_DELETE, &n) != FALSE;
}

// May be 0, for instance while activation passes from one window to another.
Window foreground() { return reinterpret_cast<Window>(::GetForegroundWindow()); }

// Does not wait, so the window may not be minimised yet on return.
void minimise(Window w) { ::ShowWindowAsync(asWindow(w), SW_MINIMIZE); }

TestWindow::TestWindow(const std::string& className, const std::string& title) {
  std::promise<Window> made;
  auto handle = made.get_future();
  pump_ = std::thread([&made, c = wide(className), t = wide(title)] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
      // WM_CLOSE makes DefWindowProcW destroy the window, which brings WM_DESTROY here; the quit
      // message then ends the loop below.
      if (m == WM_DESTROY) ::PostQuitMessage(0);
      return ::DefWindowProcW(w, m, wp, lp);
    };
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = c.c_str();
    ::RegisterClassExW(&wc);
    HWND w = ::CreateWindowExW(0, c.c_str(), t.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 480, 320,
                               nullptr, nullptr, wc.hInstance, nullptr);
    // Set even when creation failed, or the constructor would wait for ever.
    made.set_value(reinterpret_cast<Window>(w));
    if (w == nullptr) return;
    MSG m;
    // Zero means the quit message and -1 an error; both end the loop.
    while (::GetMessageW(&m, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&m);
      ::DispatchMessageW(&m);
    }
  });
  // Waits until the window exists, so a test can look for it as soon as the constructor returns.
  // It is 0 if creation failed.
  handle_ = handle.get();
}

void TestWindow::close() {
  if (handle_ != 0) ::PostMessageW(asWindow(handle_), WM_CLOSE, 0, 0);
  // No longer joinable after the first close, so the destructor may follow an explicit one.
  if (pump_.joinable()) pump_.join();
}

TestWindow::~TestWindow() { close(); }

bool reportWindows11() {
  // Wine answers RtlGetVersion from these values when no version is set for it otherwise.
  constexpr const wchar_t* kKey = L"Software\\Microsoft\\Windows NT\\CurrentVersion";
  const std::pair<const wchar_t*, std::wstring_view> values[] = {
      {L"CurrentVersion", L"10.0"},
      {L"CurrentBuild", L"22000"},
      {L"CurrentBuildNumber", L"22000"},
      {L"CSDVersion", L""},
  };
  for (auto [name, value] : values) {
    // The size of a REG_SZ value includes its terminating null: "22000" takes (5 + 1) * 2 = 12
    // bytes. The first failure stops the loop and leaves earlier values written.
    if (::RegSetKeyValueW(HKEY_LOCAL_MACHINE, kKey, name, REG_SZ, value.data(),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) != ERROR_SUCCESS)
      return false;
  }
  return true;
}

bool saveScreenshot(const std::filesystem::path& file) {
  const int width = ::GetSystemMetrics(SM_CXSCREEN);
  const int height = ::GetSystemMetrics(SM_CYSCREEN);
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
  // Kept so that bitmap can be deselected again, as GetDIBits needs a bitmap that is in no device
  // context.
  HGDIOBJ old = ::SelectObject(memory, bitmap);
  bool copied = ::BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY) != FALSE;
  ::SelectObject(memory, old);

  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;  // bottom-up rows, as the file format keeps them
  info.biPlanes = 1;
  info.biBitCount = 32;
  info.biCompression = BI_RGB;
  // At 32 bits a pixel, rows are already multiples of four bytes and need no padding: 1920 by 1080
  // takes 8,294,400 bytes.
  std::vector<char> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  copied = copied && ::GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(),
                                 reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS) == height;
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  // Checked only after the GDI objects are freed, so a failed copy releases them too.
  if (!copied) return false;

  BITMAPFILEHEADER head{};
  head.bfType = 0x4D42;  // "BM"
  // The pixels follow the two headers directly, at 14 + 40 = 54, since this format has no palette.
  head.bfOffBits = sizeof head + sizeof info;
  head.bfSize = static_cast<DWORD>(head.bfOffBits + pixels.size());
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&head), sizeof head);
  out.write(reinterpret_cast<const char*>(&info), sizeof info);
  out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
  // A failed open or write leaves the stream in a failed state, so one check covers them.
  return static_cast<bool>(out);
}

}  // namespace velmora::testing::desktop
