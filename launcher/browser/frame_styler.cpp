#include "launcher/browser/frame_styler.h"

#include <algorithm>

#include "launcher/proc/librewolf.h"

namespace velmora::browser {

void FrameStyler::startFrameStyler() {
  std::call_once(started_, [this] {
    if (!windows_.isWindows11()) return;
    running_ = true;
    tasks_.spawn([this](std::stop_token stop) {
      do {
        styleFrames();
      } while (clock_.sleepFor(std::chrono::seconds(1), stop));
    });
  });
}

bool FrameStyler::running() const { return running_; }

void FrameStyler::styleFrames() {
  auto table = processes_.listNamed({proc::librewolf::kExe, proc::librewolf::kBrandedExe});
  if (!table) return;
  browserPids_.clear();
  int self = processes_.selfPid();
  for (const platform::ProcessInfo& p : *table) {
    // The launcher may carry the branded browser's name; its own windows are not the browser's.
    if (p.pid != self) browserPids_.insert(p.pid);
  }
  if (browserPids_.empty()) return;
  windows_.enumWindows([this](platform::WindowHandle w) { return frameEnum(w); });
}

bool FrameStyler::frameEnum(platform::WindowHandle window) {
  if (styled_.contains(window) || !windows_.isVisible(window)) return true;
  if (!browserPids_.contains(windows_.ownerPid(window))) return true;
  std::string cls = windows_.className(window);
  if (std::find(proc::librewolf::kWindowClasses.begin(), proc::librewolf::kWindowClasses.end(), cls) ==
      proc::librewolf::kWindowClasses.end()) {
    return true;
  }
  for (const FrameAttribute& a : kFrameAttributes) windows_.setAttribute(window, a.id, a.value);
  styled_.insert(window);
  return true;
}

}  // namespace velmora::browser
