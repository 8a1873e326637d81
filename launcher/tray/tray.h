#pragma once
// The launcher's notification-area icon: hidden window and message loop on the main
// thread, the menu, the animated "eyes" that show whether a browser runs, the tunnel
// icon set, balloons and message boxes. Everything but run() is safe from any task.

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/mutex.h"
#include "base/tasks.h"
#include "launcher/tray/ui.h"
#include "platform/dialogs.h"
#include "platform/tray.h"

namespace velmora::tray {

struct MenuItem {
  uintptr_t id = 0;
  std::string label;
  std::function<void()> fn;  // none: shown greyed
  bool sep = false;
};

// The icons, loaded once at start.
struct Icons {
  platform::IconHandle vpnOn;   // "vpn-sees.ico"
  platform::IconHandle vpnOff;  // "vpn-valjas.ico"; also the icon at creation
  // [state][frame]: state 0 VPN off, 1 on; frame 0 closed, 1 half, 2 open.
  std::array<std::array<platform::IconHandle, 3>, 2> eyes;
};
// loadIcon for the two fallbacks and loadEyes for the frames, from the "ikoonid" folder.
Icons loadIcons(platform::TrayHost& host, const std::filesystem::path& iconDir);

// Encodes text as UTF-16 with a closing NUL into dest, cut to fit with the last unit NUL.
void copyU16(char16_t* dest, size_t destUnits, std::string_view text);
template <size_t N>
void copyU16(char16_t (&dest)[N], std::string_view text) {
  copyU16(dest, N, text);
}

class Tray final : public Ui {
 public:
  // tunnelUp tells which icon set to show; it is read at every picture change.
  Tray(platform::TrayHost& host, platform::Dialogs& dialogs, Clock& clock, Icons icons,
       std::function<bool()> tunnelUp);
  ~Tray() override;

  // Runs on the main thread until the quit request. ready runs in the background once the
  // icon exists.
  void run(std::vector<MenuItem> items, std::function<void()> dblClick, std::function<void()> ready);

  void setTip(const std::string& text) override;
  void setEyes(bool open) override;
  void balloon(const std::string& title, const std::string& text, unsigned flags) override;
  int msgBox(const std::string& text, const std::string& title, unsigned flags) override;
  void requestQuit() override;

  // For tests: the frame and tip as the animation state holds them.
  int eyeFrame() const;
  std::string tipText() const;

 private:
  void windowProc(uint32_t message, uintptr_t wParam, intptr_t lParam);
  void showMenu();
  void set(const platform::IconHandle& icon, const std::string& tip) REQUIRES(trayMu_);
  platform::IconHandle currentIconLocked() const REQUIRES(trayMu_);

  platform::TrayHost& host_;
  platform::Dialogs& dialogs_;
  Clock& clock_;
  const Icons icons_;
  const std::function<bool()> tunnelUp_;

  // Written by run() before the window exists, then read-only.
  std::vector<MenuItem> items_;
  std::function<void()> dblClick_;
  platform::NotifyIconData nid_;
  uint32_t taskbarCreated_ = 0;

  // The tray's lock: last and alone in the lock order.
  mutable Mutex trayMu_;
  std::string tipText_ GUARDED_BY(trayMu_) = "Velmora";
  int eyeFrame_ GUARDED_BY(trayMu_) = 0;
  bool eyesOpen_ GUARDED_BY(trayMu_) = false;
  bool iconAdded_ GUARDED_BY(trayMu_) = false;  // the icon exists ("theTray" is set)

  TaskGroup tasks_;  // menu and double-click actions, the ready callback
};

}  // namespace velmora::tray
