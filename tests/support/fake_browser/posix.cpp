#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>

#include "tests/support/fake_browser/stand_in.h"

extern char** environ;

namespace velmora::stand_in {
namespace fs = std::filesystem;
namespace {

volatile sig_atomic_t stopRequested = 0;
void onStop(int) { stopRequested = 1; }

fs::path launchedAs;

}  // namespace

int selfPid() { return ::getpid(); }

fs::path executablePath() { return launchedAs; }

std::vector<std::string> vpnEnvironment() {
  std::vector<std::string> vpn;
  for (char** e = environ; *e != nullptr; ++e) {
    if (strncasecmp(*e, "TASSIRO_VPN=", 12) == 0) vpn.emplace_back(*e);
  }
  return vpn;
}

std::string takePlanLine(const fs::path& plan) {
  int fd = ::open(plan.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return "";
  ::flock(fd, LOCK_EX);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  size_t nl = text.find('\n');
  std::string line = text.substr(0, nl);
  std::string rest = nl == std::string::npos ? "" : text.substr(nl + 1);
  (void)::ftruncate(fd, 0);
  (void)::pwrite(fd, rest.data(), rest.size(), 0);
  ::flock(fd, LOCK_UN);
  ::close(fd);
  return line;
}

bool holdProfileLock(const fs::path& profile) {
  int lock = ::open((profile / ".parentlock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  struct flock l = {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  return lock >= 0 && ::fcntl(lock, F_SETLK, &l) == 0;
}

void crashNow() {
  ::signal(SIGSEGV, SIG_DFL);
  ::raise(SIGSEGV);
  ::_exit(139);
}

void runUntilAskedToEnd(const fs::path&) {
  ::signal(SIGTERM, onStop);
  ::signal(SIGINT, onStop);
  while (!stopRequested) ::pause();
}

}  // namespace velmora::stand_in

int main(int argc, char** argv) {
  velmora::stand_in::launchedAs = argv[0];
  return velmora::stand_in::runBrowser(std::vector<std::string>(argv + 1, argv + argc));
}
