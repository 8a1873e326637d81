#pragma once
// The browser processes of each profile, read from the process table and the profile
// folder on every call, and processes found by image folder.
// Thread-safe.

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "launcher/common/folders.h"
#include "launcher/proc/live_tracker.h"
#include "platform/process.h"

namespace velmora::proc {

// Whether an install has been rebranded (the branding room answers).
using BrandedFn = std::function<bool(const std::filesystem::path& browserDir)>;

// The profile folder's lock file is held by a running browser.
bool profileLocked(const std::filesystem::path& profileFolder);

class Inventory {
 public:
  Inventory(platform::Processes& processes, const launcher::Folders& folders, BrandedFn applied);

  LiveSignals profileSignals(std::string_view profile);
  // Both profiles' signals from one pass over the process table (Secure, Compatible). For
  // the lifeguard, which asks every 3 s, a pass touches only what can have changed: while
  // both profiles have browsers it reads only those processes again; otherwise it lists
  // the table, reading the image of processes new since the last pass (and of all now and
  // then). The counts of a quick pass leave out browser processes started since.
  std::pair<LiveSignals, LiveSignals> bothProfileSignals();
  // running() of the profile; for "" either profile (the Secure one asked first).
  bool anyLibreWolf(std::string_view profile);
  // Ids of processes named exeName whose image lies inside folder, in table order.
  std::vector<int> procsIn(std::string_view exeName, const std::filesystem::path& folder);
  // The branded copy when it is there, not empty and the install is rebranded; else the
  // browser's own executable.
  std::filesystem::path lwExe(std::string_view profile);
  std::array<std::filesystem::path, 2> coreExes(std::string_view profile) const;

  platform::Processes& processes() { return processes_; }
  const launcher::Folders& folders() const { return folders_; }

 private:
  // Signals of one profile from an already read table of browser processes (nullptr: the
  // table could not be read).
  LiveSignals signalsFrom(std::string_view profile, const std::vector<platform::ProcessInfo>* browsers);
  Result<std::vector<platform::ProcessInfo>> browserProcesses();
  Result<std::vector<platform::ProcessInfo>> noteScan(Result<std::vector<platform::ProcessInfo>> table);

  platform::Processes& processes_;
  const launcher::Folders& folders_;
  BrandedFn applied_;
  std::atomic<bool> scanFailing_{false};  // the last read of the table failed
  Mutex watchMu_;
  std::unique_ptr<platform::NamedWatch> watch_ GUARDED_BY(watchMu_);
  static constexpr int kFullPassEvery = 10;
  bool bothFound_ GUARDED_BY(watchMu_) = false;  // the last full pass found both profiles' browsers
  int quickPasses_ GUARDED_BY(watchMu_) = 0;
};

}  // namespace velmora::proc
