#include "platform/webview.h"

#include "platform/win32/env_var.h"
#include "platform/win32/win_api.h"

namespace velmora::platform {
namespace fs = std::filesystem;

// The web view engine comes with the windowed part of this layer; until then the menu
// opens its page in a browser instead.
std::unique_ptr<WebViewWindow> createWebView(const WebViewOptions&) { return nullptr; }

std::vector<fs::path> appWindowBrowsers() {
  std::vector<fs::path> found;
  for (const wchar_t* variable : {L"ProgramFiles(x86)", L"ProgramFiles", L"LOCALAPPDATA"}) {
    std::wstring folder = envVar(variable);
    if (folder.empty()) continue;
    for (const wchar_t* exe :
         {L"Microsoft\\Edge\\Application\\msedge.exe", L"Google\\Chrome\\Application\\chrome.exe"}) {
      fs::path candidate = fs::path(folder) / exe;
      std::error_code ec;
      if (fs::is_regular_file(candidate, ec)) found.push_back(candidate);
    }
  }
  return found;
}

SpawnOptions defaultBrowserOpen(const std::string& url) {
  SpawnOptions o;
  // From the system folder: a bare "rundll32" would run whatever lies in the current folder.
  wchar_t system[MAX_PATH];
  UINT n = ::GetSystemDirectoryW(system, MAX_PATH);
  if (n > 0 && n < MAX_PATH) o.program = fs::path(std::wstring(system, n)) / L"rundll32.exe";
  o.args = {"url.dll,FileProtocolHandler", url};
  o.hiddenWindow = true;
  o.detached = true;
  return o;
}

}  // namespace velmora::platform
