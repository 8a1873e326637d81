#include "launcher/tray/tray.h"

namespace velmora::tray {
namespace {
using namespace std::chrono_literals;
constexpr auto kFramePause = 140ms;
}  // namespace

Tray::Tray(platform::TrayHost& host, platform::Dialogs& dialogs, Clock& clock, Icons icons,
           std::function<bool()> tunnelUp)
    : host_(host),
      dialogs_(dialogs),
      clock_(clock),
      icons_(std::move(icons)),
      tunnelUp_(std::move(tunnelUp)) {}

Tray::~Tray() { tasks_.stopAndJoin(); }

void Tray::run(std::vector<MenuItem> items, std::function<void()> dblClick, std::function<void()> ready) {
  items_ = std::move(items);
  dblClick_ = std::move(dblClick);
  host_.createWindow("VelmoraTrayWnd", "Velmora", icons_.vpnOff,
                     [this](uint32_t m, uintptr_t w, intptr_t l) { windowProc(m, w, l); });
  taskbarCreated_ = host_.registerTaskbarCreated();
  nid_ = {};
  nid_.uID = 1;
  nid_.uFlags = platform::kNifMessage | platform::kNifIcon | platform::kNifTip;
  nid_.uCallbackMessage = platform::kTrayCallbackMessage;
  nid_.hIcon = icons_.vpnOff;
  {
    MutexLock lock(trayMu_);
    copyU16(nid_.szTip, tipText_);
  }
  host_.notifyIcon(platform::NotifyOp::kAdd, nid_);
  {
    MutexLock lock(trayMu_);
    iconAdded_ = true;
  }
  if (ready) tasks_.spawn(std::move(ready));
  host_.runMessageLoop();
}

void Tray::windowProc(uint32_t message, uintptr_t, intptr_t lParam) {
  if (message == platform::kWmDestroy) {
    host_.postQuitMessage();
  } else if (message == platform::kTrayCallbackMessage) {
    auto event = static_cast<uint32_t>(lParam & 0xFFFF);
    if (event == platform::kWmLButtonUp || event == platform::kWmRButtonUp) {
      showMenu();
    } else if (event == platform::kWmLButtonDblClk && dblClick_) {
      tasks_.spawn(dblClick_);
    }
  } else if (message == platform::kTrayQuitMessage) {
    host_.notifyIcon(platform::NotifyOp::kDelete, nid_);
    host_.postQuitMessage();
  } else if (taskbarCreated_ != 0 && message == taskbarCreated_) {
    // The shell restarted: add the icon again with its creation data.
    host_.notifyIcon(platform::NotifyOp::kAdd, nid_);
  }
}

void Tray::showMenu() {
  std::vector<platform::MenuEntry> entries;
  for (const auto& item : items_) {
    entries.push_back({item.sep ? 0 : item.id, item.label, item.sep, !item.sep && !item.fn});
  }
  uintptr_t chosen = host_.trackPopupMenu(entries);
  // Lets the menu close properly when the user clicks elsewhere.
  host_.postMessage(platform::kWmNull);
  for (const auto& item : items_) {
    if (item.id == chosen && item.fn) tasks_.spawn(item.fn);
  }
}

platform::IconHandle Tray::currentIconLocked() const {
  bool up = tunnelUp_ && tunnelUp_();
  if (const auto& eye = icons_.eyes[up ? 1 : 0][eyeFrame_]) return eye;
  return up ? icons_.vpnOn : icons_.vpnOff;
}

void Tray::set(const platform::IconHandle& icon, const std::string& tip) {
  platform::NotifyIconData d = nid_;
  d.uFlags = platform::kNifIcon | platform::kNifTip;
  d.hIcon = icon;
  copyU16(d.szTip, tip);
  host_.notifyIcon(platform::NotifyOp::kModify, d);
}

void Tray::balloon(const std::string& title, const std::string& text, unsigned flags) {
  platform::NotifyIconData d = nid_;
  d.uFlags = platform::kNifInfo;
  copyU16(d.szInfoTitle, title);
  copyU16(d.szInfo, text);
  d.dwInfoFlags = flags;
  d.uVersion = 10000;
  host_.notifyIcon(platform::NotifyOp::kModify, d);
}

void Tray::setTip(const std::string& text) {
  MutexLock lock(trayMu_);
  tipText_ = text;
  if (iconAdded_) set(currentIconLocked(), tipText_);
}

void Tray::setEyes(bool open) {
  {
    MutexLock lock(trayMu_);
    int endFrame = open ? 2 : 0;
    if (eyeFrame_ == endFrame || (open == eyesOpen_ && eyeFrame_ == 1)) return;
    eyesOpen_ = open;
  }
  static constexpr int kOpen[] = {1, 2, 1, 2};  // a blink
  static constexpr int kClose[] = {1, 0};
  std::span<const int> frames = open ? std::span<const int>(kOpen) : std::span<const int>(kClose);
  for (int frame : frames) {
    {
      MutexLock lock(trayMu_);
      // A newer request took over.
      if (eyesOpen_ != open) return;
      eyeFrame_ = frame;
      if (iconAdded_) set(currentIconLocked(), tipText_);
    }
    clock_.sleepFor(kFramePause);
  }
}

int Tray::msgBox(const std::string& text, const std::string& title, unsigned flags) {
  return dialogs_.messageBox(text, title, flags | platform::kMbSetForegroundTopmost);
}

void Tray::requestQuit() { host_.postMessage(platform::kTrayQuitMessage); }

int Tray::eyeFrame() const {
  MutexLock lock(trayMu_);
  return eyeFrame_;
}

std::string Tray::tipText() const {
  MutexLock lock(trayMu_);
  return tipText_;
}

}  // namespace velmora::tray
