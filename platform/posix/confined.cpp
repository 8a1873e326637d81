#include "platform/posix/confined.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/posix_error.h"

namespace velmora::platform {
namespace {

constexpr int kAnswerFd = 3;  // the first after the standard streams

void writeAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Reads fd to its end; false when no end came by the deadline.
bool readUntil(int fd, std::chrono::steady_clock::time_point deadline, std::string& out) {
  char buf[4096];
  for (;;) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;
    out.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

Result<std::string> runConfined(const std::function<std::string()>& work, std::chrono::milliseconds limit) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(posixError("pipe", errno));
  const auto deadline = std::chrono::steady_clock::now() + limit;
  pid_t pid = ::fork();
  if (pid < 0) {
    int err = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return fail(posixError("fork", err));
  }
  if (pid == 0) {
    // The child keeps only its answer pipe: a copy of a connection or lock the parent closes
    // meanwhile would otherwise stay open until the child ends.
    if (fds[1] != kAnswerFd) ::dup2(fds[1], kAnswerFd);
    if (::close_range(kAnswerFd + 1, ~0U, 0) != 0) {
      for (int fd = kAnswerFd + 1; fd < 4096; fd++) ::close(fd);
    }
    // A second fence should the parent's kill be late: the processor time of the limit.
    const auto seconds = static_cast<rlim_t>(std::chrono::ceil<std::chrono::seconds>(limit).count() + 1);
    rlimit cpu{seconds, seconds};
    ::setrlimit(RLIMIT_CPU, &cpu);
    writeAll(kAnswerFd, work());
    ::_exit(0);  // no exit handlers: they belong to the parent
  }
  ::close(fds[1]);
  std::string out;
  const bool answered = readUntil(fds[0], deadline, out);
  ::close(fds[0]);
  if (!answered) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!answered)
    return fail(Error("ran past its limit of " + std::to_string(limit.count()) + " ms", ErrorKind::kTimeout));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail(Error("ended without an answer"));
  return out;
}

}  // namespace velmora::platform
