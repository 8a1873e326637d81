/*
 * Keeps a process table in memory in which a spawn only adds an entry and a process ends when exit
 * or kill is called. Both move the pid from the table to the exit codes and wake the waiters.
 * Child handles hold just a pid and a reference to the table, so the table must outlive them.
 */
#include "platform/sim/sim_processes.h"

#include "base/path.h"

namespace velmora::platform {

class SimChild final : public Child {
 public:
  SimChild(SimProcesses& owner, int pid) : owner_(owner), pid_(pid) {}
  int pid() const override { return pid_; }
  // Without a timeout waitExit returns only once there is an exit code, so the optional has a
  // value.
  int wait() override { return *owner_.waitExit(pid_, std::nullopt); }
  std::optional<int> waitFor(std::chrono::milliseconds timeout) override {
    return owner_.waitExit(pid_, timeout);
  }
  Status kill() override { return owner_.endChild(pid_); }
  std::string output() override { return {}; }

 private:
  SimProcesses& owner_;
  int pid_;
};

SimProcesses::SimProcesses() = default;
SimProcesses::~SimProcesses() = default;

int SimProcesses::add(ProcessInfo info) {
  MutexLock lock(mu_);
  // Chosen pids count up from 1000. An explicit pid already in the table replaces that entry.
  if (info.pid == 0) info.pid = nextPid_++;
  int pid = info.pid;
  table_[pid] = std::move(info);
  return pid;
}

void SimProcesses::exit(int pid, int code) {
  {
    MutexLock lock(mu_);
    table_.erase(pid);
    // The code is stored even if the pid was not in the table, so a wait on it returns.
    exitCodes_[pid] = code;
  }
  cv_.notify_all();
}

std::vector<SpawnOptions> SimProcesses::spawned() const {
  MutexLock lock(mu_);
  return spawned_;
}

std::vector<int> SimProcesses::spawnedPids() const {
  MutexLock lock(mu_);
  return spawnedPids_;
}

void SimProcesses::failSpawns(int count, Error error) {
  MutexLock lock(mu_);
  spawnFailures_ = count;
  spawnError_ = std::move(error);
}

void SimProcesses::failList(bool fail) {
  MutexLock lock(mu_);
  failList_ = fail;
}

Result<std::vector<ProcessInfo>> SimProcesses::list() {
  MutexLock lock(mu_);
  if (failList_) return fail("process snapshot failed");
  std::vector<ProcessInfo> out;
  for (const auto& [pid, info] : table_) out.push_back(info);
  return out;
}

Result<ProcessInfo> SimProcesses::info(int pid) {
  MutexLock lock(mu_);
  auto it = table_.find(pid);
  if (it == table_.end()) return fail("process " + std::to_string(pid) + " not found", ErrorKind::kNotFound);
  return it->second;
}

Result<std::unique_ptr<Child>> SimProcesses::spawn(const SpawnOptions& options) {
  MutexLock lock(mu_);
  // Recorded before the failure check, so failed attempts are listed too. After failSpawns(2),
  // three spawns give three entries in spawned() but one in spawnedPids().
  spawned_.push_back(options);
  if (spawnFailures_ > 0) {
    --spawnFailures_;
    return tl::unexpected(spawnError_);
  }
  ProcessInfo info;
  info.pid = nextPid_++;
  info.parentPid = kSelfPid;
  info.exePath = options.program;
  info.exeName = pathToUtf8(options.program.filename());
  // The command line starts with the program itself, as argv does: "/opt/tool/worker", "--serve",
  // "30".
  info.cmdline.push_back(pathToUtf8(options.program));
  info.cmdline.insert(info.cmdline.end(), options.args.begin(), options.args.end());
  table_[info.pid] = info;
  spawnedPids_.push_back(info.pid);
  return std::make_unique<SimChild>(*this, info.pid);
}

Status SimProcesses::endChild(int pid) {
  // kill takes mu_ itself, so it has to run before the lock below. If it finds no such process but
  // an exit code is stored, the child had already ended and that counts as success.
  Status ended = kill(pid);
  MutexLock lock(mu_);
  if (!ended && exitCodes_.contains(pid)) return {};
  return ended;
}

Status SimProcesses::kill(int pid) {
  {
    MutexLock lock(mu_);
    if (table_.erase(pid) == 0)
      return fail("process " + std::to_string(pid) + " not found", ErrorKind::kNotFound);
    // A killed process reports -1 to its waiters.
    exitCodes_[pid] = -1;
  }
  cv_.notify_all();
  return {};
}

bool SimProcesses::alive(int pid) {
  MutexLock lock(mu_);
  return table_.contains(pid);
}

std::optional<int> SimProcesses::waitExit(int pid, std::optional<std::chrono::milliseconds> timeout) {
  MutexLock lock(mu_);
  auto done = [&]() REQUIRES(mu_) { return exitCodes_.contains(pid); };
  if (timeout) {
    // On timeout wait_for returns the condition's final value, so an exit just in time still
    // counts, and a timeout of zero is a plain poll.
    if (!cv_.wait_for(lock, *timeout, done)) return std::nullopt;
  } else {
    cv_.wait(lock, done);
  }
  // The code stays in the map, so waiting again on an ended child gives the same answer.
  return exitCodes_[pid];
}

}  // namespace velmora::platform
