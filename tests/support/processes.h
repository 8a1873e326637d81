#pragma once
// Processes as tests and benchmarks handle them, so that none of them calls the operating
// system itself: asking a program to end, a crash, a forked copy of the test process,
// shell commands, CPU time, and a whole-file lock held as the running launcher holds its own.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora::testing {

// Asks a process to end, as the system does at log-off (SIGTERM on POSIX; WM_CLOSE to its
// windows on Windows, where a process without a window is ended).
bool askToEnd(int pid);
// Ends a process at once, as a crash would (SIGKILL on POSIX).
bool killNow(int pid);
// Asks a process and the process group it leads to end (SIGTERM to the group on POSIX;
// the process alone on Windows, which has no such groups).
bool askGroupToEnd(int pid);

// Clicks a headless tray's icon in a running launcher (SIGUSR1 on POSIX).
bool clickTrayIcon(int pid);

// The most memory the test process has held at once, in KiB.
long peakMemoryKiB();

// The CPU time (user and system) a process has used so far, in seconds; 0 when unknown.
double cpuSeconds(int pid);
// The memory a process holds resident now, and the most it ever held, in bytes; 0 when
// unknown.
uint64_t residentBytes(int pid);
uint64_t peakResidentBytes(int pid);

// A copy of the test process that runs body and exits with its result, without running
// the parent's destructors or tests. A child still running at destruction is killed and
// reaped.
class ForkedChild {
 public:
  // closeFirst: descriptors the child closes before body runs.
  explicit ForkedChild(const std::function<int()>& body, const std::vector<int>& closeFirst = {});
  ~ForkedChild();
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;

  bool started() const { return pid_ > 0; }
  int pid() const { return pid_; }
  // The exit code (-1 when ended by a signal) once the child ends within timeout;
  // nullopt while it still runs.
  std::optional<int> wait(std::chrono::milliseconds timeout);

 private:
  int pid_ = -1;
};

// Runs a shell command; its exit status (-1 when it did not exit normally) and its
// combined output.
struct CommandResult {
  int status = -1;
  std::string output;
};
CommandResult runCommand(const std::string& command);
// The command is on PATH.
bool haveTool(const std::string& name);

// Holds an exclusive whole-file lock (flock on POSIX) on a file it creates if need be, as
// a running launcher holds its instance lock, until destroyed.
class HeldFileLock {
 public:
  explicit HeldFileLock(const std::filesystem::path& file);
  ~HeldFileLock();
  HeldFileLock(const HeldFileLock&) = delete;
  HeldFileLock& operator=(const HeldFileLock&) = delete;
  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

// The threads and the open descriptors of a process; 0 when it cannot be read.
size_t threadCount(int pid);
size_t openDescriptorCount(int pid);

// Takes every further descriptor or thread from another process (its limit lowered to
// none), so its next open, pipe or accept (kDescriptors) or its next thread start
// (kThreads; the limit does not bind root) fails, while what it holds keeps working. The
// old limit is given back by the destructor.
class ForeignLimit {
 public:
  enum Resource { kDescriptors, kThreads };
  ForeignLimit(int pid, Resource resource);
  ~ForeignLimit();
  ForeignLimit(const ForeignLimit&) = delete;
  ForeignLimit& operator=(const ForeignLimit&) = delete;
  bool lowered() const { return lowered_; }

 private:
  int pid_;
  Resource resource_;
  uint64_t oldLimit_ = 0;
  bool lowered_ = false;
};

// The least a scan of the process table by executable name must do per process: the
// floor the process inventory's benchmark compares itself against.
void bareProcessScan();

}  // namespace velmora::testing
