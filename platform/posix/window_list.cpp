/*
 * A window list with nothing in it: enumeration returns without calling its callback, and the
 * queries give fixed answers whatever the handle, such as not visible, owner 0 and an empty class
 * name.
 */
#include "platform/window_list.h"

namespace velmora::platform {
namespace {

class PosixWindowList final : public WindowList {
 public:
  bool isWindows11() override { return false; }
  void enumWindows(const std::function<bool(WindowHandle)>&) override {}
  bool isVisible(WindowHandle) override { return false; }
  int ownerPid(WindowHandle) override { return 0; }
  std::string className(WindowHandle) override { return {}; }
  void setAttribute(WindowHandle, uint32_t, uint32_t) override {}
};

}  // namespace

std::unique_ptr<WindowList> makeWindowList() { return std::make_unique<PosixWindowList>(); }

}  // namespace velmora::platform
