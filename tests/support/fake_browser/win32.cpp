#include <chrono>
#include <cwctype>
#include <string_view>
#include <thread>

#include "platform/win32/win_api.h"
#include "tests/support/fake_browser/stand_in.h"

namespace velmora::stand_in {
namespace fs = std::filesystem;
namespace {

// The browser's class for its top-level windows, by which the launcher finds them.
constexpr const wchar_t* kWindowClass = L"MozillaWindowClass";

std::string utf8(std::wstring_view w) {
  int n =
      ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

LRESULT CALLBACK windowProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(w, &paint);
    RECT area;
    ::GetClientRect(w, &area);
    wchar_t title[256];
    ::GetWindowTextW(w, title, 256);
    ::DrawTextW(dc, title, -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    ::EndPaint(w, &paint);
    return 0;
  }
  if (message == WM_DESTROY) ::PostQuitMessage(0);
  return ::DefWindowProcW(w, message, wParam, lParam);
}

}  // namespace

int selfPid() { return static_cast<int>(::GetCurrentProcessId()); }

fs::path executablePath() {
  wchar_t buf[MAX_PATH * 4];
  DWORD n = ::GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(std::size(buf)));
  return fs::path(std::wstring(buf, n));
}

std::vector<std::string> vpnEnvironment() {
  std::vector<std::string> vpn;
  wchar_t* block = ::GetEnvironmentStringsW();
  if (block == nullptr) return vpn;
  constexpr std::wstring_view kName = L"TASSIRO_VPN=";
  for (const wchar_t* e = block; *e != L'\0'; e += std::wcslen(e) + 1) {
    std::wstring_view entry(e);
    if (entry.size() < kName.size()) continue;
    bool same = true;
    for (size_t i = 0; i < kName.size(); ++i) same = same && std::towupper(entry[i]) == kName[i];
    if (same) vpn.push_back(utf8(entry));
  }
  ::FreeEnvironmentStringsW(block);
  return vpn;
}

std::string takePlanLine(const fs::path& plan) {
  // Opened without sharing, the file is the lock: a start at the same time waits its turn.
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int tries = 0; tries < 500; ++tries) {
    h = ::CreateFileW(plan.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_SHARING_VIOLATION) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (h == INVALID_HANDLE_VALUE) return "";
  std::string text;
  char buf[4096];
  for (DWORD n = 0; ::ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0;) text.append(buf, n);
  size_t nl = text.find('\n');
  std::string line = text.substr(0, nl);
  std::string rest = nl == std::string::npos ? "" : text.substr(nl + 1);
  ::SetFilePointer(h, 0, nullptr, FILE_BEGIN);
  DWORD written = 0;
  ::WriteFile(h, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr);
  ::SetEndOfFile(h);
  ::CloseHandle(h);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

bool holdProfileLock(const fs::path& profile) {
  // Open without sharing for the rest of the run; another open then fails with a sharing
  // violation, which is how the launcher and a second start tell the profile is in use.
  HANDLE lock = ::CreateFileW((profile / "parent.lock").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return lock != INVALID_HANDLE_VALUE;
}

void crashNow() {
  // As the system ends a program that faulted: with the fault's status as its exit code.
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(EXCEPTION_ACCESS_VIOLATION));
  ::ExitProcess(static_cast<UINT>(EXCEPTION_ACCESS_VIOLATION));
}

void runUntilAskedToEnd(const fs::path& profile) {
  HINSTANCE module = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = windowProc;
  wc.hInstance = module;
  wc.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kWindowClass;
  ::RegisterClassExW(&wc);
  std::wstring title = L"Stand-in browser \u2013 " + profile.filename().wstring();
  HWND window = ::CreateWindowExW(0, kWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 640, 400, nullptr, nullptr, module, nullptr);
  if (window == nullptr) {
    // No desktop to show a window on: run on until ended from outside.
    for (;;) ::Sleep(INFINITE);
  }
  // The way the launcher started it decides how the window first shows.
  ::ShowWindow(window, SW_SHOWDEFAULT);
  MSG m;
  while (::GetMessageW(&m, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&m);
    ::DispatchMessageW(&m);
  }
}

}  // namespace velmora::stand_in

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(velmora::stand_in::utf8(argv[i]));
  return velmora::stand_in::runBrowser(args);
}
