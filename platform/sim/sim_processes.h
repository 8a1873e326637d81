#pragma once
// Test double for the process table: a scripted list of processes, and spawns that are
// recorded and end when the test says so. Thread-safe.

#include <condition_variable>
#include <map>
#include <optional>
#include <vector>

#include "base/mutex.h"
#include "platform/process.h"

namespace velmora::platform {

class SimProcesses final : public Processes {
 public:
  SimProcesses();
  ~SimProcesses() override;

  // Adds a process to the table; returns its pid (chosen when info.pid is 0).
  int add(ProcessInfo info);
  // Ends a process: it leaves the table and its waiters get code.
  void exit(int pid, int code);
  // Every spawn so far, in order.
  std::vector<SpawnOptions> spawned() const;
  // The pid of each successful spawn, in order.
  std::vector<int> spawnedPids() const;
  // The next count spawns fail with error.
  void failSpawns(int count, Error error = Error("spawn failed", ErrorKind::kAccessDenied));
  // A failing snapshot, as when the process list cannot be read.
  void failList(bool fail);

  Result<std::vector<ProcessInfo>> list() override;
  Result<ProcessInfo> info(int pid) override;
  int selfPid() const override { return kSelfPid; }
  Result<std::unique_ptr<Child>> spawn(const SpawnOptions& options) override;
  Status kill(int pid) override;
  bool alive(int pid) override;

  static constexpr int kSelfPid = 100;

 private:
  friend class SimChild;
  std::optional<int> waitExit(int pid, std::optional<std::chrono::milliseconds> timeout);
  // Child::kill: like kill, and no error once the child has ended.
  Status endChild(int pid);

  mutable Mutex mu_;
  std::condition_variable_any cv_;
  int nextPid_ GUARDED_BY(mu_) = 1000;
  std::map<int, ProcessInfo> table_ GUARDED_BY(mu_);
  std::map<int, int> exitCodes_ GUARDED_BY(mu_);
  std::vector<SpawnOptions> spawned_ GUARDED_BY(mu_);
  std::vector<int> spawnedPids_ GUARDED_BY(mu_);
  int spawnFailures_ GUARDED_BY(mu_) = 0;
  Error spawnError_ GUARDED_BY(mu_);
  bool failList_ GUARDED_BY(mu_) = false;
};

}  // namespace velmora::platform
