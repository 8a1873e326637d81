#pragma once
// Message boxes. Windows: MessageBoxW. POSIX: zenity when a display exists; otherwise the
// headless answer 0 (which every caller treats as "not Yes") and a log line.

#include <memory>
#include <string>

namespace velmora::platform {

// Flags and answers as Windows numbers them, so callers stay platform-neutral.
inline constexpr unsigned kMbYesNo = 0x4;
inline constexpr unsigned kMbIconError = 0x10;
inline constexpr unsigned kMbIconQuestion = 0x20;
inline constexpr unsigned kMbIconInformation = 0x40;
inline constexpr unsigned kMbSetForegroundTopmost = 0x50000;
inline constexpr int kIdOk = 1;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Blocks the calling thread until answered; returns the button id, or 0 when the box
  // could not be shown.
  virtual int messageBox(const std::string& text, const std::string& title, unsigned flags) = 0;
};

std::unique_ptr<Dialogs> makeDialogs();

}  // namespace velmora::platform
