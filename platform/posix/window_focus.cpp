#include "platform/window_focus.h"

namespace velmora::platform {
namespace {

// No window manager is spoken to here, so there is never a window to bring forward.
class PosixWindowFocus final : public WindowFocus {
 public:
  Result<std::vector<TopWindow>> topWindows() override {
    return fail("list windows: no window manager", ErrorKind::kNotFound);
  }
  void restore(uintptr_t) override {}
  bool bringToFront(uintptr_t) override { return false; }
};

}  // namespace

std::unique_ptr<WindowFocus> makeWindowFocus() { return std::make_unique<PosixWindowFocus>(); }

}  // namespace velmora::platform
