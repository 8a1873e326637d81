#pragma once
// Top-level windows and their frame attributes, in the shape of EnumWindows and
// DwmSetWindowAttribute. POSIX has no such windows: it reports "not Windows 11" and an
// empty list.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace velmora::platform {

using WindowHandle = std::uintptr_t;

class WindowList {
 public:
  virtual ~WindowList() = default;
  // Windows 11: the system build number is greater than 21999.
  virtual bool isWindows11() = 0;
  // Calls visit for every top-level window until it returns false.
  virtual void enumWindows(const std::function<bool(WindowHandle)>& visit) = 0;
  virtual bool isVisible(WindowHandle w) = 0;
  virtual int ownerPid(WindowHandle w) = 0;
  // At most 63 characters, as a 64-unit buffer holds.
  virtual std::string className(WindowHandle w) = 0;
  // One 4-byte attribute; the result is not examined by callers.
  virtual void setAttribute(WindowHandle w, uint32_t attribute, uint32_t value) = 0;
};

std::unique_ptr<WindowList> makeWindowList();

}  // namespace velmora::platform
