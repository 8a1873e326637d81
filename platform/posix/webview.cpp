#include "platform/webview.h"

#include <array>

#include "platform/find_program.h"

namespace velmora::platform {

// This build carries no web view engine; the menu opens its page in a browser instead.
std::unique_ptr<WebViewWindow> createWebView(const WebViewOptions&) { return nullptr; }

std::vector<std::filesystem::path> appWindowBrowsers() {
  std::vector<std::filesystem::path> found;
  for (const char* name : std::array{"chromium", "google-chrome", "microsoft-edge"}) {
    if (std::filesystem::path p = findProgram(name); !p.empty()) found.push_back(p);
  }
  return found;
}

SpawnOptions defaultBrowserOpen(const std::string& url) {
  SpawnOptions o;
  // Only the one on PATH: a bare name would run whatever "xdg-open" lies in the current
  // folder. Without one the start fails.
  o.program = findProgram("xdg-open");
  o.args = {url};
  o.hiddenWindow = true;
  o.detached = true;
  return o;
}

}  // namespace velmora::platform
