/*
 * Counts the browser processes of a profile by matching the process table against its install and
 * profile folders. Table reads for signals pass through noteScan, which logs the change between
 * failing and working, and then signalsFrom, which turns one table into the signals of one
 * profile, so a single read can serve both. bothProfileSignals keeps its watch and pass state
 * under watchMu_, while profileSignals lists the table anew. procsIn and lwExe stand apart and
 * look at image paths and install files.
 */
#include "launcher/proc/inventory.h"

#include <system_error>

#include "base/log.h"
#include "base/path.h"
#include "base/strings.h"
#include "launcher/proc/librewolf.h"
#include "launcher/proc/path_rules.h"
#include "platform/profile_lock.h"
#include "platform/system.h"

namespace velmora::proc {
namespace fs = std::filesystem;
namespace {

// Adds no quotes, so a space inside an argument looks like a separator: the result is for
// searching, not for running.
std::string joinArgs(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) {
    if (!out.empty()) out += ' ';
    out += a;
  }
  return out;
}

}  // namespace

bool profileLocked(const fs::path& profileFolder) {
  return platform::lockFileHeld(profileFolder / librewolf::kLockFile);
}

Inventory::Inventory(platform::Processes& processes, const launcher::Folders& folders, BrandedFn applied)
    : processes_(processes), folders_(folders), applied_(std::move(applied)) {}

std::array<fs::path, 2> Inventory::coreExes(std::string_view profile) const {
  fs::path dir = folders_.browserDir(profile);
  return {dir / librewolf::kBrandedExe, dir / librewolf::kExe};
}

Result<std::vector<platform::ProcessInfo>> Inventory::browserProcesses() {
  return noteScan(processes_.listNamed({librewolf::kExe, librewolf::kBrandedExe}));
}

// Hands the table on unchanged. Each exchange sets the flag and returns its old value in one step,
// so of several threads that see the same change just one logs it.
Result<std::vector<platform::ProcessInfo>> Inventory::noteScan(
    Result<std::vector<platform::ProcessInfo>> table) {
  if (!table) {
    // Once per run of failures: the lifeguard asks every 3 s.
    if (!scanFailing_.exchange(true)) logf("process table not readable: {}", table.error().message());
  } else if (scanFailing_.exchange(false)) {
    logf("process table readable again");
  }
  return table;
}

LiveSignals Inventory::profileSignals(std::string_view profile) {
  auto table = browserProcesses();
  return signalsFrom(profile, table ? &*table : nullptr);
}

std::pair<LiveSignals, LiveSignals> Inventory::bothProfileSignals() {
  // Held through the table read too, so passes run one at a time over the shared watch and
  // counters.
  MutexLock lock(watchMu_);
  if (!watch_)
    watch_ = processes_.watchNamed({std::string(librewolf::kExe), std::string(librewolf::kBrandedExe)});
  auto signalsOf = [this](const Result<std::vector<platform::ProcessInfo>>& table) {
    const std::vector<platform::ProcessInfo>* browsers = table ? &*table : nullptr;
    return std::pair{signalsFrom(launcher::kSecure, browsers), signalsFrom(launcher::kCompat, browsers)};
  };
  auto bothFound = [](const std::pair<LiveSignals, LiveSignals>& p) {
    // A match by command line is enough. A failed read adds no counts, so a failed recheck falls
    // through to the full pass.
    return p.first.procs + p.first.cmdArg > 0 && p.second.procs + p.second.cmdArg > 0;
  };
  // While both profiles have browser processes, a pass only checks that those still run:
  // the answer cannot change by a process that is new. The whole table is looked at when
  // one of them is gone, and every tenth pass.
  if (bothFound_ && ++quickPasses_ % kFullPassEvery != 0) {
    // The counter moves only while bothFound_ holds: counts 1 to 9 come here, count 10 skips to
    // the full list.
    auto quick = signalsOf(noteScan(watch_->recheck()));
    if (bothFound(quick)) return quick;
  }
  auto full = signalsOf(noteScan(watch_->list()));
  // Set by full passes alone: once one profile has no browser, later calls take the full list
  // until both are found again.
  bothFound_ = bothFound(full);
  return full;
}

LiveSignals Inventory::signalsFrom(std::string_view profile,
                                   const std::vector<platform::ProcessInfo>* browsers) {
  std::array<fs::path, 2> exes = coreExes(profile);
  for (fs::path& e : exes) e = platform::longPath(e);
  fs::path folder = folders_.profileDir(profile);
  std::string folderText = pathToUtf8(folder);
  std::string longFolder = pathToUtf8(platform::longPath(folder));

  LiveSignals s;
  // Read before the table check, so the lock state is filled in even when known is false.
  s.locked = profileLocked(folder);
  s.known = browsers != nullptr;
  if (!s.known) return s;
  for (const platform::ProcessInfo& p : *browsers) {
    if (!p.exePath.empty()) {
      std::string image = pathToUtf8(platform::longPath(p.exePath));
      if (samePath(image, pathToUtf8(exes[0])) || samePath(image, pathToUtf8(exes[1]))) {
        ++s.procs;
        // Keeps procs and cmdArg apart: a process matched by its image is not counted again by its
        // arguments.
        continue;
      }
    }
    // Reached when the image path is empty or lies elsewhere, such as a browser from another
    // folder opened on this profile. Either spelling of the folder counts, but once.
    std::string cmdline = joinArgs(p.cmdline);
    if (cmdlineHasDir(cmdline, folderText) || cmdlineHasDir(cmdline, longFolder)) ++s.cmdArg;
  }
  return s;
}

bool Inventory::anyLibreWolf(std::string_view profile) {
  if (!profile.empty()) return profileSignals(profile).running();
  // The second table read is skipped when the first profile runs; otherwise the two answers come
  // from different moments.
  return profileSignals(launcher::kSecure).running() || profileSignals(launcher::kCompat).running();
}

std::vector<int> Inventory::procsIn(std::string_view exeName, const fs::path& folder) {
  // The separator at the end keeps siblings out: for "/opt/app", the image "/opt/app2/x" does not
  // start with "/opt/app/".
  std::string prefix = pathToUtf8(platform::longPath(folder)) + std::string(1, fs::path::preferred_separator);
  if (platform::kWindowsPaths) prefix = toLowerAscii(prefix);
  std::vector<int> ids;
  auto table = processes_.listNamed({std::string(exeName)});
  // An unreadable table looks the same as no match, so killStale then ends nothing.
  if (!table) return ids;
  for (const platform::ProcessInfo& p : *table) {
    if (p.exePath.empty()) continue;
    std::string image = pathToUtf8(platform::longPath(p.exePath));
    if (platform::kWindowsPaths) image = toLowerAscii(image);
    if (image.starts_with(prefix)) ids.push_back(p.pid);
  }
  return ids;
}

fs::path Inventory::lwExe(std::string_view profile) {
  fs::path dir = folders_.browserDir(profile);
  fs::path branded = dir / librewolf::kBrandedExe;
  std::error_code ec;
  auto size = fs::file_size(branded, ec);
  // With ec, a missing file is an ordinary case, not an exception. An empty applied_ counts as not
  // rebranded, and it is called only once the file has passed.
  if (!ec && size > 0 && applied_ && applied_(dir)) return branded;
  return dir / librewolf::kExe;
}

}  // namespace velmora::proc
