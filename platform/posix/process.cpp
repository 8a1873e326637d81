/*
 * Starts, lists, watches and kills processes on Linux. A start gathers the program's arguments and
 * environment, forks, and learns over a close-on-exec pipe whether exec worked; the running child
 * is handed out as a PosixChild, which waits for it, kills it and collects its output on a reader
 * thread. Children that must end with the launcher are forked on ForkThread instead of the
 * caller's thread. Questions about the process table go to proc_table. A child stays a zombie
 * until wait() or waitFor() reaps it, and the exit code stored at that moment keeps a later kill()
 * off a reused id.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <thread>

#include "base/mutex.h"
#include "base/path.h"
#include "base/strings.h"
#include "platform/posix/posix_error.h"
#include "platform/posix/proc_table.h"

extern char** environ;

namespace velmora::platform {
namespace {

// Two locks, because wait() joins the reader while it holds waitMu_ and the reader needs outMu_ to
// finish: with one lock for both, that join would deadlock.
class PosixChild final : public Child {
 public:
  PosixChild(int pid, int outputFd)
      : pid_(pid), outputFd_(outputFd), pidFd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {
    if (outputFd_ >= 0) reader_ = std::jthread([this] { drain(); });
  }
  ~PosixChild() override {
    // Joined before the close, as drain() still reads from outputFd_. The child is not killed
    // here, so with captured output this blocks until the last write end of the pipe is closed.
    if (reader_.joinable()) reader_.join();
    if (outputFd_ >= 0) ::close(outputFd_);
    if (pidFd_ >= 0) ::close(pidFd_);
  }

  int pid() const override { return pid_; }

  int wait() override {
    // Block without reaping, so kill() can never hit a recycled process id.
    siginfo_t info{};
    int r;
    do {
      // Waits outside waitMu_, so another thread can still take the lock in kill() and end the
      // child this call is blocked on.
      r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
    } while (r < 0 && errno == EINTR);
    MutexLock lock(waitMu_);
    // An earlier wait() or waitFor() may have reaped the child already; its stored code is then
    // the only source, since a second waitpid would find no child.
    if (!exitCode_) {
      int status = 0;
      exitCode_ = ::waitpid(pid_, &status, 0) == pid_ ? codeOf(status) : -1;
    }
    // Makes output() complete once wait() returns. End of stream comes when every holder of the
    // write end is gone, which can include processes the child started.
    if (reader_.joinable()) reader_.join();
    return *exitCode_;
  }

  std::optional<int> waitFor(std::chrono::milliseconds timeout) override {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (auto pause = std::chrono::milliseconds(1);;
         pause = std::min(pause * 2, std::chrono::milliseconds(50))) {
      {
        MutexLock lock(waitMu_);
        if (exitCode_) return exitCode_;
        int status = 0;
        // Checked before the deadline, so a timeout of 0 still notices a child that has ended.
        // ECHILD means there is nothing left to reap, and is stored as -1.
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_ || (r < 0 && errno == ECHILD)) {
          exitCode_ = r == pid_ ? codeOf(status) : -1;
          if (reader_.joinable()) reader_.join();
          return exitCode_;
        }
      }
      auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return std::nullopt;
      if (pidFd_ >= 0) {
        // Sleeps until the child ends or the time is up, instead of waking every 50 ms
        // (a browser is watched for hours).
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        // A pidfd turns readable when its process ends. The time left is rounded up: 0.4 ms
        // becomes 1 ms, where rounding down would give 0 and spin until the deadline.
        pollfd p{pidFd_, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
      } else {
        // Without a pidfd the child is polled after 1, 2, 4, 8, 16 and 32 ms, then every 50 ms.
        std::this_thread::sleep_for(pause);
      }
    }
  }

  Status kill() override {
    MutexLock lock(waitMu_);
    // A stored code means the id has been given back to the system and may belong to a stranger by
    // now.
    if (exitCode_) return {};
    if (::kill(pid_, SIGKILL) != 0 && errno != ESRCH) return fail(posixError("kill", errno));
    return {};
  }

  std::string output() override {
    MutexLock lock(outMu_);
    return output_;
  }

 private:
  // "exit 3" gives 3; a child ended by a signal has no exit code and gives -1.
  static int codeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

  void drain() {
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(outputFd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      // Held for the append alone, not for the blocking read, so output() can return what has
      // arrived while the child still runs.
      MutexLock lock(outMu_);
      output_.append(buf, static_cast<size_t>(n));
    }
  }

  const int pid_;
  const int outputFd_;
  const int pidFd_;  // -1 where the kernel has no pidfd_open
  Mutex waitMu_;
  std::optional<int> exitCode_ GUARDED_BY(waitMu_);
  Mutex outMu_;
  std::string output_ GUARDED_BY(outMu_);
  std::jthread reader_;
};

// Everything the child needs, prepared before fork: after it only async-signal-safe calls.
struct Prepared {
  // argv and envp point into these strings, so neither store may grow or change once the pointers
  // are taken: a short string keeps its text inside the object, and moving it would leave the
  // pointer dangling.
  std::vector<std::string> argStore;
  std::vector<char*> argv;
  std::vector<std::string> envStore;
  std::vector<char*> envp;
  std::string program;
};

// PR_SET_PDEATHSIG fires when the thread that forked the child ends, not the process. So
// children that must end with the launcher are forked from this one thread, which lives
// until the process exits; a start from a short-lived task would otherwise kill the child
// as soon as that task returns.
class ForkThread {
 public:
  static ForkThread& instance() {
    static ForkThread thread;
    return thread;
  }

  // Blocks until fn has run on the fork thread, so fn may capture the caller's locals by
  // reference. An exception thrown by fn comes out of get() here.
  template <class F>
  auto run(F fn) -> decltype(fn()) {
    // Shared because std::function must be copyable and a packaged_task is not.
    auto task = std::make_shared<std::packaged_task<decltype(fn())()>>(std::move(fn));
    auto result = task->get_future();
    {
      MutexLock lock(mu_);
      queue_.emplace_back([task] { (*task)(); });
    }
    cv_.notify_one();
    return result.get();
  }

 private:
  ForkThread()
      : thread_([this](std::stop_token stop) {
          MutexLock lock(mu_);
          // After a stop request the wait gives false only when the queue is empty, so jobs
          // already queued still run.
          while (cv_.wait(lock, stop, [this]() REQUIRES(mu_) { return !queue_.empty(); })) {
            auto job = std::move(queue_.front());
            queue_.pop_front();
            // Released while the job runs, so other threads can queue theirs meanwhile.
            lock.unlock();
            job();
            lock.lock();
          }
        }) {}

  Mutex mu_;
  std::condition_variable_any cv_;
  std::deque<std::function<void()>> queue_ GUARDED_BY(mu_);
  std::jthread thread_;  // last: it uses the members above
};

class PosixProcesses final : public Processes {
 public:
  Result<std::vector<ProcessInfo>> list() override {
    return proc_table::scan([](int) -> Result<bool> { return true; });
  }

  // The name is read first, so the other processes cost one readlink (the lifeguard asks
  // twice every 3 s among hundreds of processes).
  Result<std::vector<ProcessInfo>> listNamed(const std::vector<std::string>& names) override {
    return proc_table::scan([&names](int pid) -> Result<bool> {
      auto name = proc_table::readExeName(pid);
      if (!name) return fail(name.error());
      return std::any_of(names.begin(), names.end(),
                         [&](const std::string& n) { return equalFoldAscii(*name, n); });
    });
  }

  std::unique_ptr<NamedWatch> watchNamed(std::vector<std::string> names) override {
    return std::make_unique<proc_table::Watch>(std::move(names));
  }

  Result<ProcessInfo> info(int pid) override { return proc_table::readInfo(pid); }

  int selfPid() const override { return static_cast<int>(::getpid()); }

  // A zombie still has its /proc entry, so finding the entry is not enough: the state decides.
  bool alive(int pid) override {
    auto st = proc_table::readStat(pid);
    return st && st->state != 'Z' && st->state != 'X';
  }

  // Unlike PosixChild::kill(), a process that is already gone is an error here.
  Status kill(int pid) override {
    if (::kill(pid, SIGKILL) != 0) return fail(posixError("kill " + std::to_string(pid), errno));
    return {};
  }

  Result<std::unique_ptr<Child>> spawn(const SpawnOptions& o) override {
    if (o.parentPid != 0) return fail("start with another parent: not supported here", ErrorKind::kInvalid);
    if (o.killWithParent) return ForkThread::instance().run([&] { return spawnHere(o); });
    return spawnHere(o);
  }

 private:
  Result<std::unique_ptr<Child>> spawnHere(const SpawnOptions& o) {
    Prepared p;
    p.program = pathToUtf8(o.program);
    p.argStore.push_back(p.program);
    p.argStore.insert(p.argStore.end(), o.args.begin(), o.args.end());
    for (auto& a : p.argStore) p.argv.push_back(a.data());
    p.argv.push_back(nullptr);
    // A given environment replaces the launcher's completely, nothing is merged; without one the
    // child gets environ.
    if (o.env) {
      p.envStore = *o.env;
      for (auto& e : p.envStore) p.envp.push_back(e.data());
      p.envp.push_back(nullptr);
    }
    std::string cwd = pathToUtf8(o.cwd);
    std::string outFile = pathToUtf8(o.outputFile);

    // An output file wins over discardOutput, and either one over captureOutput. With none of them
    // the child keeps the launcher's own stdout and stderr.
    int outFd = -1;
    if (!outFile.empty()) {
      outFd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (outFd < 0) return fail(posixError("open " + outFile, errno));
    } else if (o.discardOutput) {
      outFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    }
    int pipeFds[2] = {-1, -1};
    if (o.captureOutput && outFd < 0 && ::pipe2(pipeFds, O_CLOEXEC) != 0)
      return fail(posixError("pipe", errno));
    // Reports an exec failure from the child: errno, or end of stream on success.
    int errPipe[2] = {-1, -1};
    auto closeAll = [&] {
      for (int fd : {outFd, pipeFds[0], pipeFds[1], errPipe[0], errPipe[1]}) {
        if (fd >= 0) ::close(fd);
      }
    };
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
      // Saved first, as the closes may overwrite errno.
      int err = errno;
      closeAll();
      return fail(posixError("pipe", err));
    }
    int parent = static_cast<int>(::getpid());

    pid_t pid = ::fork();
    if (pid < 0) {
      int err = errno;
      closeAll();
      return fail(posixError("fork", err));
    }
    if (pid == 0) {
      // Blocked and ignored signals survive exec; without this reset the program would inherit the
      // launcher's mask and its ignored SIGPIPE.
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::signal(SIGPIPE, SIG_DFL);
      if (o.detached) ::setsid();
      if (o.killWithParent) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died between fork and prctl, the death signal would never come. The child
        // has then been given another parent, which this comparison notices.
        if (::getppid() != parent) ::_exit(127);
      }
      int childOut = outFd >= 0 ? outFd : pipeFds[1];
      if (childOut >= 0) {
        ::dup2(childOut, 1);
        ::dup2(childOut, 2);
      }
      int devnull = ::open("/dev/null", O_RDONLY);
      if (devnull >= 0) ::dup2(devnull, 0);
      // Nothing of ours but the three standard streams reaches the program: a listening
      // socket inherited by a browser that outlives us would keep our ports taken.
      if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        // Descriptors are marked rather than closed, because errPipe[1] must still work if chdir
        // or execve fails.
        for (int fd = 3; fd < 4096; fd++) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      }
      if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) {
        int err = errno;
        (void)!::write(errPipe[1], &err, sizeof err);
        ::_exit(127);
      }
      ::execve(p.program.c_str(), p.argv.data(), o.env ? p.envp.data() : environ);
      int err = errno;
      (void)!::write(errPipe[1], &err, sizeof err);
      ::_exit(127);
    }
    ::close(errPipe[1]);
    // With the parent's copy of pipeFds[1] left open, drain() would never see end of stream.
    if (outFd >= 0) ::close(outFd);
    if (pipeFds[1] >= 0) ::close(pipeFds[1]);
    int childErr = 0;
    ssize_t n;
    do {
      n = ::read(errPipe[0], &childErr, sizeof childErr);
    } while (n < 0 && errno == EINTR);
    ::close(errPipe[0]);
    // A whole int means chdir or execve failed, so the child is reaped here and no Child is made.
    // A successful exec closes the pipe unwritten and the read gives 0.
    if (n == sizeof childErr) {
      int status;
      ::waitpid(pid, &status, 0);
      if (pipeFds[0] >= 0) ::close(pipeFds[0]);
      return fail(posixError("start " + p.program, childErr));
    }
    return std::unique_ptr<Child>(std::make_unique<PosixChild>(static_cast<int>(pid), pipeFds[0]));
  }
};

}  // namespace

std::unique_ptr<Processes> makeProcesses() { return std::make_unique<PosixProcesses>(); }

}  // namespace velmora::platform
