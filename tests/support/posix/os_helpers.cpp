/*
 * Sets up and observes system state with direct POSIX calls. A forked child holds a lock until a
 * pipe closes, and duplicated descriptors fill the table under a lowered soft limit; the
 * destructors undo both. The loopback exchange is a poll loop under one deadline that reads and
 * writes by turns. The inode and file system queries turn a failed stat into 0 or false.
 */
#include "tests/support/os_helpers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace velmora::testing {

ForeignLock::ForeignLock(const std::filesystem::path& file) {
  int ready[2], release[2];
  if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
  // fcntl locks belong to a process and are not inherited over fork, so the child has to take the
  // lock itself.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(release[1]);
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0644);
    struct flock l = {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    ::fcntl(fd, F_SETLK, &l);
    char c = 1;
    (void)!::write(ready[1], &c, 1);
    (void)!::read(release[0], &c, 1);
    ::_exit(0);
  }
  ::close(release[0]);
  ::close(ready[1]);
  char c;
  (void)!::read(ready[0], &c, 1);
  ::close(ready[0]);
  release_ = release[1];
  pid_ = pid;
}

ForeignLock::~ForeignLock() {
  if (release_ >= 0) ::close(release_);
  if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
}

DescriptorExhaustion::DescriptorExhaustion(int keepFree) {
  rlimit old{};
  if (::getrlimit(RLIMIT_NOFILE, &old) != 0) return;
  oldLimit_ = old.rlim_cur;
  rlimit low = old;
  // New descriptors get numbers below the soft limit, so 64 keeps the loop below short. The hard
  // limit stays, which lets release() raise the soft one again.
  low.rlim_cur = 64;
  lowered_ = ::setrlimit(RLIMIT_NOFILE, &low) == 0;
  for (int fd; (fd = ::dup(0)) >= 0;) held_.push_back(fd);
  // Each close makes one descriptor usable again: with keepFree 2, the last two leave held_.
  for (; keepFree > 0 && !held_.empty(); keepFree--) {
    ::close(held_.back());
    held_.pop_back();
  }
}

void DescriptorExhaustion::release() {
  for (int fd : held_) ::close(fd);
  held_.clear();
  if (lowered_) {
    // Read afresh so that the hard limit goes back as it stands and just the soft one changes.
    rlimit old{};
    ::getrlimit(RLIMIT_NOFILE, &old);
    old.rlim_cur = oldLimit_;
    ::setrlimit(RLIMIT_NOFILE, &old);
    // With this cleared and held_ empty, a second call, such as the destructor's after an explicit
    // release(), does nothing.
    lowered_ = false;
  }
}

std::optional<size_t> openDescriptorCount() {
  std::error_code ec;
  size_t n = 0;
  // The iterator's own descriptor is in the listing and is counted too, so a difference between
  // two counts says more than one count alone.
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec))
    n++;
  if (ec) return std::nullopt;
  return n;
}

uint64_t inodeOf(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

bool sameFileSystem(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

bool makeFifo(const std::filesystem::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }

std::string exchangeOnLoopback(uint16_t port, std::string_view bytes, std::chrono::milliseconds timeout) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string got;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    // A signal (a fuzzer's timer, say) does not end the exchange early.
    auto waitFor = [&](short events) {
      for (;;) {
        // Rounded up, as 0.4 ms left would otherwise become 0 and end the wait before the
        // deadline.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, events, 0};
        int n = ::poll(&p, 1, static_cast<int>(left.count()));
        if (n >= 0 || errno != EINTR) return n > 0;
      }
    };
    // false once the peer has closed or the connection failed.
    auto receive = [&] {
      char buf[16384];
      // The wait may have ended because the socket is writable, with nothing to read, so this must
      // not block; EAGAIN then counts as still open.
      ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
      return n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR));
    };
    // Reads while writing, so a peer that answers early and then waits for its reply to
    // drain cannot stall the exchange.
    size_t sent = 0;
    bool open = true;
    while (sent < bytes.size() && open && waitFor(POLLOUT | POLLIN)) {
      open = receive();
      // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE,
      // which by default ends the process. A short write moves sent on, and the loop sends the
      // rest.
      ssize_t w = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (w > 0) sent += static_cast<size_t>(w);
      if (w < 0 && errno != EAGAIN && errno != EINTR) open = false;
    }
    ::shutdown(fd, SHUT_WR);
    while (open && waitFor(POLLIN)) open = receive();
  }
  // Closed with a reset, so that thousands of exchanges a minute leave no TIME_WAIT behind
  // to use up the local ports.
  linger reset{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(fd);
  return got;
}

std::filesystem::perms modeOf(const std::filesystem::path& p) {
  // A missing path has perms::unknown, which the mask turns into 07777, not 0.
  return std::filesystem::status(p).permissions() & std::filesystem::perms::all;
}

std::filesystem::perms expectedMode(std::filesystem::perms mode) { return mode; }

void setEnv(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

void unsetEnv(const std::string& name) { ::unsetenv(name.c_str()); }

}  // namespace velmora::testing
