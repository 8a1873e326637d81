#include "menu/native_window.h"

#include <optional>

namespace velmora::menu {
namespace {

constexpr auto kDragStep = std::chrono::milliseconds(8);

}  // namespace

platform::WindowRect nativeBounds(int dpi, platform::ScreenPoint screen) {
  if (dpi == 0) dpi = 96;
  platform::WindowRect r;
  r.width = dpi * kWindowWidth / 96;
  r.height = dpi * kWindowHeight / 96;
  r.left = (screen.x - r.width) / 2;
  r.top = (screen.y - r.height) / 2;
  return r;
}

WindowActions::WindowActions(platform::WebViewWindow& window, std::atomic<int32_t>& dragCount, Clock& clock)
    : window_(window), dragCount_(dragCount), clock_(clock) {}

WindowActions::~WindowActions() {
  MutexLock lock(mu_);
  drag_ = {};
}

void WindowActions::operator()(std::string_view action) {
  if (action == "drag") {
    ++dragCount_;
    if (dragging_.exchange(true)) return;
    MutexLock lock(mu_);
    // The previous drag has cleared the flag, so joining it is immediate.
    drag_ = std::jthread([this](std::stop_token stop) {
      followMouse(stop);
      dragging_ = false;
    });
  } else if (action == "min") {
    window_.minimise();
  } else if (action == "close") {
    window_.hideAndClose();
  }
}

void WindowActions::dragLoop(std::stop_token stop) {
  if (dragging_.exchange(true)) return;
  followMouse(stop);
  dragging_ = false;
}

void WindowActions::followMouse(std::stop_token stop) {
  const platform::ScreenPoint start = window_.cursorPos();
  const platform::WindowRect rect = window_.windowRect();
  while (!stop.stop_requested() && window_.primaryButtonDown()) {
    platform::ScreenPoint now = window_.cursorPos();
    window_.moveTo(rect.left + now.x - start.x, rect.top + now.y - start.y);
    clock_.sleepFor(kDragStep, stop);
  }
}

bool runNative(const WebViewFactory& create, const std::string& url,
               const std::filesystem::path& profileFolder, MenuState& state, Clock& clock) {
  platform::WebViewOptions options;
  options.title = "Velmora";
  options.userDataFolder = profileFolder;
  options.backgroundColor = "FF050506";
  options.browserArguments =
      "--autoplay-policy=no-user-gesture-required --disable-features=msSmartScreenProtection";
  std::shared_ptr<platform::WebViewWindow> window = create(options);
  if (!window) return false;
  window->present(nativeBounds(window->systemDpi(), window->screenSize()));
  // Server threads may still call in after the loop has ended, so the handler keeps the
  // window and its actions alive for the rest of the run.
  auto actions = std::make_shared<WindowActions>(*window, state.dragCount, clock);
  state.setWindowAction([window, actions](std::string_view a) { (*actions)(a); });
  window->navigate(url);
  window->runUntilClosed();
  return true;
}

}  // namespace velmora::menu
