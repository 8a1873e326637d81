#pragma once
// The driver of the browser update script: runs it with its switches at the fixed moments,
// waits for it with a time limit, and tells the user the outcome through tray balloons
// from the files the script leaves ("info.json" in ".uuendus"/"valmis", "teade.txt").
// Thread-safe; callers run it on their own tasks.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/tasks.h"
#include "launcher/browser/install_gate.h"
#include "launcher/common/folders.h"
#include "launcher/proc/step_fn.h"
#include "launcher/tray/ui.h"
#include "platform/process.h"

namespace velmora::update {

inline constexpr const char* kCheckingText = "Checking for updates\xE2\x80\xA6";
inline constexpr const char* kStagedText =
    "An update has been downloaded and verified. It will be installed the next time you close and reopen the "
    "browser.";
inline constexpr const char* kCheckDoneText = "Check complete. Details are in update.log.";

inline constexpr std::chrono::minutes kCheckLimit{30};
inline constexpr std::chrono::seconds kApplyLimit{90};
// How much longer a script that replaces install files is waited for after its limit, so
// that no browser starts from a half-replaced install meanwhile.
inline constexpr std::chrono::minutes kInstallOverdueCap{5};

struct ScriptOptions {
  launcher::Folders folders;
  platform::Processes* processes = nullptr;
  tray::Ui* ui = nullptr;
  browser::InstallGate* gate = nullptr;
  std::function<bool()> anyBrowser;  // a browser of either profile runs
  std::function<void()> syncConfig;
  std::atomic<int>* busy = nullptr;  // the lifeguard's update count; may be null
  Clock* clock = &systemClock();
  std::vector<std::string> environment;  // this process's, "NAME=value"
  bool windows = false;                  // the PowerShell form of the command
  std::string systemRoot;
  std::chrono::nanoseconds overdueCap = kInstallOverdueCap;
};

// Options for this platform and process.
ScriptOptions platformScriptOptions();

class UpdateScript {
 public:
  explicit UpdateScript(ScriptOptions options);
  ~UpdateScript();
  UpdateScript(const UpdateScript&) = delete;
  UpdateScript& operator=(const UpdateScript&) = delete;

  // Runs the script once; a missing script is skipped. Blocks up to limit (zero: not at
  // all); a script past its limit is logged and left running. One that replaces install
  // files ("-Rakenda", "-Tagasi") is then waited for up to overdueCap more, so a caller that
  // holds the install gate keeps browsers away until it is done.
  void runUpdater(std::chrono::nanoseconds limit, const std::vector<std::string>& switches);
  // The user's check: check and download, install when no browser runs, tell the outcome.
  void checkUpdatesNow();
  // Shows the script's one-time notice as a balloon and deletes it.
  void showPendingNotice();
  // The start step "apply pending update" (outside portable mode, only while no browser
  // runs), then the waiting notice. The caller holds the install gate.
  void applyPendingAtStart(const proc::StepFn& step);

 private:
  // The notice's text, deleted once read; nullopt when there is none to read.
  std::optional<std::string> takeNotice();
  void reapLater(std::shared_ptr<platform::Child> child);
  // Waits until the deadline (on the injectable clock) for the child; its exit code, or
  // nullopt.
  std::optional<int> waitUntil(platform::Child& child, Clock::Time deadline);

  const ScriptOptions options_;
  TaskGroup reapers_;  // collects scripts that outlive their wait
};

}  // namespace velmora::update
