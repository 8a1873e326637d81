#pragma once
// What the rest of the launcher may ask of the tray: tip, eyes, balloons, message boxes and
// the quit request. The tray implements it; tests pass a recording double. Thread-safe.

#include <string>

namespace velmora::tray {

class Ui {
 public:
  virtual ~Ui() = default;
  // New tooltip ("Velmora – VPN connected"), keeping the current eye frame.
  virtual void setTip(const std::string& text) = 0;
  // Animates the eyes open (a browser runs) or closed; returns when the animation is done.
  virtual void setEyes(bool open) = 0;
  // Balloon notice; callers pass the title "Velmora" and flags 1 (information).
  virtual void balloon(const std::string& title, const std::string& text, unsigned flags) = 0;
  // Blocks until answered; flags and answers as platform/dialogs.h numbers them; 0 when the
  // box could not be shown.
  virtual int msgBox(const std::string& text, const std::string& title, unsigned flags) = 0;
  // Ends the tray's message loop (and so the launcher) soon, from any task.
  virtual void requestQuit() = 0;
};

}  // namespace velmora::tray
