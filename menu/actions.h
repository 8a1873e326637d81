#pragma once
// What the page's cards do on this machine: open Velmora, start the installer, put the
// companion app into Downloads and onto a phone. Every result is one of the fixed texts
// the page shows. Thread-safe: each call stands alone.

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "menu/adb.h"
#include "menu/drive_layout.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/system.h"
#include "platform/window_focus.h"

namespace velmora::menu {

struct MenuEnv {
  DriveLayout layout;
  platform::UserFolders folders;
  platform::Processes& processes;
  platform::WindowFocus& windows;
  platform::Shell& shell;
  EnvLookup env;
};

struct ApkResult {
  std::string msg;
  bool saved = false;  // copied; adb then says whether a phone is attached
  bool adb = false;
};

class MenuActions {
 public:
  explicit MenuActions(MenuEnv env) : env_(std::move(env)) {}

  // Focuses a running browser of ours, else starts a launcher.
  std::string openVelmora();
  std::string install();
  // Copies the APK into Downloads and shows it there.
  ApkResult getAPK();
  std::string installOnPhone();
  bool adbStatus();
  // Ends the adb runs in progress and refuses new ones, so shutdown never waits on a hung adb.
  void stop() { stop_.request_stop(); }

 private:
  std::filesystem::path adb() const;
  bool startDetached(const std::filesystem::path& program);

  MenuEnv env_;
  std::stop_source stop_;
  Mutex mu_;
  // Started programs, kept until they end so that their exit is collected.
  std::vector<std::unique_ptr<platform::Child>> started_ GUARDED_BY(mu_);
};

}  // namespace velmora::menu
