/*
 * Controls processes with signals, fork and resource limits, and measures them by reading /proc.
 * Changing another process's limit goes through a short-lived child that takes on that process's
 * user and sends the old value back over a pipe, which ForeignLimit keeps for its destructor.
 * Forked children and shell commands share one reading of the wait status. A /proc entry that
 * cannot be opened gives 0, so a process that has ended looks like one that uses nothing.
 */
#include "tests/support/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>

namespace velmora::testing {
namespace {

// Real exit codes are 0 to 255, so -1 cannot be mistaken for one.
int exitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// A "Name:   123 kB" line of /proc/<pid>/status, in bytes.
uint64_t statusBytes(int pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // The colon stops a longer name with the same start from matching. stoull skips the blanks and
    // stops at the unit: "VmRSS:   123 kB" gives 123 * 1024 = 125952.
    if (line.rfind(name + ":", 0) == 0) return std::stoull(line.substr(name.size() + 1)) * 1024;
  }
  return 0;
}

// A folder that cannot be opened gives 0; an error midway ends the loop with the count so far.
size_t entriesIn(const std::filesystem::path& dir) {
  std::error_code ec;
  size_t n = 0;
  for (auto it = std::filesystem::directory_iterator(dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    n++;
  }
  return n;
}

}  // namespace

// The check on pid matters in these helpers: kill takes 0 as the caller's own group and -1 as
// every process it may signal.
bool askToEnd(int pid) { return pid > 0 && ::kill(pid, SIGTERM) == 0; }

bool killNow(int pid) { return pid > 0 && ::kill(pid, SIGKILL) == 0; }

bool askGroupToEnd(int pid) { return pid > 0 && ::kill(-pid, SIGTERM) == 0; }

bool clickTrayIcon(int pid) { return pid > 0 && ::kill(pid, SIGUSR1) == 0; }

long peakMemoryKiB() {
  rusage ru{};
  return ::getrusage(RUSAGE_SELF, &ru) == 0 ? ru.ru_maxrss : 0;
}

size_t threadCount(int pid) { return entriesIn("/proc/" + std::to_string(pid) + "/task"); }
size_t openDescriptorCount(int pid) { return entriesIn("/proc/" + std::to_string(pid) + "/fd"); }

namespace {

// Sets the soft limit r of process pid, from a child running as the process's user when
// that user is another (root here may lack the right to change other users' limits, and
// a user may always lower its own). The old soft limit, or nullopt.
std::optional<uint64_t> setSoftLimit(int pid, __rlimit_resource r, std::optional<uint64_t> soft) {
  struct stat st {};
  if (::stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0) return std::nullopt;
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return std::nullopt;
  pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    // The group goes first, since after giving up the user the child may no longer change its
    // group. Real, effective and saved ids are all set, as prlimit compares the caller's real ids
    // with all three of the target's.
    if (st.st_uid != ::getuid() && (::setresgid(st.st_gid, st.st_gid, st.st_gid) != 0 ||
                                    ::setresuid(st.st_uid, st.st_uid, st.st_uid) != 0)) {
      ::_exit(1);
    }
    rlimit now{};
    if (::prlimit(pid, r, nullptr, &now) != 0) ::_exit(1);
    uint64_t old = now.rlim_cur;
    // The hard limit is written back as read, so the soft one can later be raised again without
    // privilege. Without a value for soft, the limit stays as it was.
    if (soft) now.rlim_cur = *soft;
    if (::prlimit(pid, r, &now, nullptr) != 0) ::_exit(1);
    ssize_t w = ::write(pipeFds[1], &old, sizeof old);
    ::_exit(w == sizeof old ? 0 : 1);
  }
  ::close(pipeFds[1]);
  uint64_t old = 0;
  // Ends with the child's value, or with 0 bytes if the child exits early; the latter needs the
  // parent's write end closed first.
  ssize_t got = child > 0 ? ::read(pipeFds[0], &old, sizeof old) : -1;
  ::close(pipeFds[0]);
  int status = 0;
  if (child > 0) ::waitpid(child, &status, 0);
  if (got != sizeof old || exitCodeOf(status) != 0) return std::nullopt;
  return old;
}

__rlimit_resource nativeResource(ForeignLimit::Resource r) {
  // RLIMIT_NPROC counts the threads of the whole user, not of one process, but is checked against
  // the limit of the process that starts one.
  return r == ForeignLimit::kDescriptors ? RLIMIT_NOFILE : RLIMIT_NPROC;
}

}  // namespace

ForeignLimit::ForeignLimit(int pid, Resource resource) : pid_(pid), resource_(resource) {
  auto old = setSoftLimit(pid, nativeResource(resource), 0);
  lowered_ = old.has_value();
  if (old) oldLimit_ = *old;
}

ForeignLimit::~ForeignLimit() {
  if (lowered_) (void)setSoftLimit(pid_, nativeResource(resource_), oldLimit_);
}

double cpuSeconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The program's name stands in parentheses and may itself hold blanks or parentheses, so fields
  // are counted from the last one. The text two characters on starts with field 3.
  size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 > text.size()) return 0;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  // Both are in clock ticks: 250 user and 50 system ticks at 100 a second give 3.0 seconds.
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

uint64_t residentBytes(int pid) { return statusBytes(pid, "VmRSS"); }
uint64_t peakResidentBytes(int pid) { return statusBytes(pid, "VmHWM"); }

ForkedChild::ForkedChild(const std::function<int()>& body, const std::vector<int>& closeFirst) {
  std::fflush(nullptr);  // nothing buffered is written twice
  pid_ = ::fork();
  if (pid_ != 0) return;
  // Descriptors are copied by fork, so without this a child of a process whose table was filled on
  // purpose could open nothing itself.
  for (int fd : closeFirst) ::close(fd);
  ::_exit(body());
}

ForkedChild::~ForkedChild() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

std::optional<int> ForkedChild::wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // Once reaped, the number may go to another process, so it is forgotten here and the
      // destructor does not kill a stranger. started() is false from now on.
      pid_ = -1;
      return exitCodeOf(status);
    }
    // Checked after waitpid, so a timeout of 0 still notices a child that has already ended.
    if (r < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

CommandResult runCommand(const std::string& command) {
  CommandResult r;
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return r;
  char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) r.output.append(buf, n);
  // pclose returns a wait status, not an exit code, hence the conversion.
  r.status = exitCodeOf(::pclose(pipe));
  return r;
}

bool haveTool(const std::string& name) { return runCommand("command -v " + name).status == 0; }

HeldFileLock::HeldFileLock(const std::filesystem::path& file) {
  fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // LOCK_NB makes a lock held elsewhere show as held() false instead of blocking. The lock belongs
  // to the open file, so closing fd_ releases it unless a forked child still has a copy.
  held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

HeldFileLock::~HeldFileLock() {
  if (fd_ >= 0) ::close(fd_);
}

void bareProcessScan() {
  DIR* d = ::opendir("/proc");
  if (d == nullptr) return;
  char buf[4096];
  char path[300];
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::snprintf(path, sizeof path, "/proc/%s/exe", e->d_name);
    // Kernel threads have no executable to read and other users' processes may refuse, so these
    // cost a second read, of the short name.
    if (::readlink(path, buf, sizeof buf) > 0) continue;
    std::snprintf(path, sizeof path, "/proc/%s/comm", e->d_name);
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      (void)!::read(fd, buf, 64);
      ::close(fd);
    }
  }
  ::closedir(d);
}

}  // namespace velmora::testing
