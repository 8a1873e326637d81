#pragma once
// Processes: inventory, start, wait and end. POSIX reads /proc and starts children with
// fork/exec; the Windows layer uses Toolhelp snapshots and CreateProcessW.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace velmora::platform {

struct ProcessInfo {
  int pid = 0;
  int parentPid = 0;
  std::string exeName;               // base name of the executable ("librewolf", "firefox.exe")
  std::filesystem::path exePath;     // full path of the executable; empty when unreadable
  std::vector<std::string> cmdline;  // argument vector; empty when unreadable
  int sessionId = -1;                // login session (POSIX: the session id of the process)
};

struct SpawnOptions {
  std::filesystem::path program;
  std::vector<std::string> args;                // after the program name
  std::optional<std::vector<std::string>> env;  // "NAME=value" entries; nullopt: inherit ours
  std::filesystem::path cwd;                    // empty: ours
  // Ends with the launcher: POSIX gives it PR_SET_PDEATHSIG and a process group of its own;
  // Windows puts it into the kill-on-close job.
  bool killWithParent = false;
  // Survives the launcher in a session of its own (Windows: CREATE_BREAKAWAY_FROM_JOB).
  bool detached = false;
  bool hiddenWindow = false;  // Windows: SW_HIDE and CREATE_NO_WINDOW
  // Windows: started as a child of this process (the parent-process attribute), so it
  // inherits that process's job rather than ours; 0: our child. POSIX refuses anything else.
  int parentPid = 0;
  std::filesystem::path outputFile;  // stdout and stderr appended here; empty: ours
  bool captureOutput = false;        // stdout and stderr kept for Child::output
  bool discardOutput = false;        // stdout and stderr to the null device
};

// A started child. Destroying it neither waits nor kills; the exit status is collected
// by wait (POSIX reaps it there).
class Child {
 public:
  virtual ~Child() = default;
  virtual int pid() const = 0;
  // Blocks until it ends. Exit code as Go reports it: the status when it exited, -1 when
  // a signal ended it.
  virtual int wait() = 0;
  // The exit code, or nullopt when still running after timeout.
  virtual std::optional<int> waitFor(std::chrono::milliseconds timeout) = 0;
  // Ends it; a child that has already ended is no error.
  virtual Status kill() = 0;
  // Captured output (captureOutput), complete once wait has returned.
  virtual std::string output() = 0;
};

// listNamed asked again and again with the same names, by a caller that asks every few
// seconds (the lifeguard). An implementation may read the image of a process only when the
// process is new since the last call, and of every process now and then (exec changes a
// process's image under the same id). The records it returns are read fresh. Not
// thread-safe: its one owner calls it.
class NamedWatch {
 public:
  virtual ~NamedWatch() = default;
  virtual Result<std::vector<ProcessInfo>> list() = 0;
  // Only the processes the last call returned, read again: those that still run as the
  // same process with one of the names. New processes are not looked for.
  virtual Result<std::vector<ProcessInfo>> recheck() = 0;
};

class Processes {
 public:
  virtual ~Processes() = default;
  // Every process that can be seen; zombies count as gone and are left out.
  virtual Result<std::vector<ProcessInfo>> list() = 0;
  // The records of list() whose exeName equals one of names without regard to ASCII case.
  // Implementations may skip reading the other processes' details.
  virtual Result<std::vector<ProcessInfo>> listNamed(const std::vector<std::string>& names);
  // A watch for listNamed(names); the default one calls listNamed every time.
  virtual std::unique_ptr<NamedWatch> watchNamed(std::vector<std::string> names);
  virtual Result<ProcessInfo> info(int pid) = 0;
  virtual int selfPid() const = 0;
  virtual Result<std::unique_ptr<Child>> spawn(const SpawnOptions& options) = 0;
  // Ends a process by id (Windows: TerminateProcess; POSIX: SIGKILL).
  virtual Status kill(int pid) = 0;
  // True while the process exists and is not a zombie.
  virtual bool alive(int pid) = 0;
};

// The real implementation of this platform.
std::unique_ptr<Processes> makeProcesses();

// Runs a program to its end and returns (exit code, stdout+stderr). For short helper
// programs (nmcli, adb, zenity). A program still running after limit, or when stop is
// requested, is killed and the run fails with kTimeout, so a hung helper never holds its
// caller for ever.
Result<std::pair<int, std::string>> runAndCapture(Processes& processes, const SpawnOptions& options,
                                                  std::chrono::milliseconds limit, std::stop_token stop = {});

// runAndCapture of the system tool name (found on PATH, never in the current folder) with a
// hidden window: (exit code, output); (-1, "") when it is missing, cannot start or hangs.
std::pair<int, std::string> runTool(Processes& processes, std::string_view name,
                                    std::vector<std::string> args, std::chrono::milliseconds limit);

}  // namespace velmora::platform
