#pragma once
// The package updater: reads the manifest from the update host, downloads and verifies the
// offered installer into "updates" in the data folder, and starts it silently once no
// browser runs. The page drives it through /update; it also checks by itself every six
// hours. Thread-safe: one mutex guards the fields, network and file work run outside it.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/json.h"
#include "base/mutex.h"
#include "base/tasks.h"
#include "launcher/update/manifest.h"
#include "platform/process.h"

namespace velmora::update {

enum class State { kEmpty, kChecking, kError, kLatest, kAvailable, kDownloading, kReady };
// "", "checking", "error", "latest", "available", "downloading", "ready"
std::string_view stateName(State s);

struct UpdaterOptions {
  std::filesystem::path dir;  // "updates" in the data folder
  UpdateHosts hosts;
  std::string caFile;  // extra CA bundle for the hosts
  Clock* clock = &systemClock();
  platform::Processes* processes = nullptr;  // starts the installer; required
  // Whether a browser of the profile runs; the installer waits until neither does.
  std::function<bool(std::string_view profile)> anyLibreWolf;
  // The launcher's count of update work; a download or a waiting install keeps it above 0
  // so the launcher does not end meanwhile. May be null.
  std::atomic<int>* busy = nullptr;
  uint64_t packageLimit = kPackageLimit;
  std::chrono::seconds requestTimeout{900};
  // Run with the package path after a verified download; empty: applyWhenClosed.
  std::function<void(const std::filesystem::path&)> apply;
};

inline constexpr std::chrono::seconds kCheckThrottle{60};
inline constexpr std::chrono::seconds kFirstCheckDelay{45};
inline constexpr std::chrono::hours kCheckPeriod{6};
inline constexpr std::chrono::seconds kApplyPoll{5};

class Updater {
 public:
  explicit Updater(UpdaterOptions options);
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // Removes unfinished downloads left by an earlier run and starts the periodic check.
  void start();

  // Reads the manifest unless a check, download or install is under way, or (not forced)
  // the last check was less than a minute ago.
  void Check(bool force);
  // Fetches and verifies the offered package; only from "available". Then runs apply.
  Status Download();
  // {"current": 49, "latest": ..., "state": ...}
  OrderedJson status() const;

  Result<Manifest> fetchManifest();
  // The verified package's path. A package already in place with the offered size and
  // digest is kept; anything else in the folder is removed first. Only the ".part" file is
  // written until the package is verified, and it is removed on any failure.
  Result<std::filesystem::path> get(const PkgRef& ref);
  // Waits in the background until no browser runs, then starts the package with "/S".
  void applyWhenClosed(std::filesystem::path package);

  // The /update route's work: starts a download (go=1) or a check (forced with force=1) in
  // the background and answers with status() at once.
  OrderedJson serve(bool go, bool force);

  State state() const;

 private:
  Status fetchParts(const PkgRef& ref, const std::filesystem::path& part);

  const UpdaterOptions options_;
  mutable Mutex mu_;
  int64_t latest_ GUARDED_BY(mu_) = 0;
  State state_ GUARDED_BY(mu_) = State::kEmpty;
  std::filesystem::path file_ GUARDED_BY(mu_);
  std::optional<Clock::Time> lastCheck_ GUARDED_BY(mu_);
  Manifest manifest_ GUARDED_BY(mu_);
  TaskGroup tasks_;  // last: its tasks use everything above
};

}  // namespace velmora::update
