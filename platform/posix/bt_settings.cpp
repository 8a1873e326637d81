#include "platform/bt_settings.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/strings.h"
#include "platform/posix/fd_stream.h"

namespace velmora::platform {
namespace fs = std::filesystem;
namespace {

fs::path onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  for (std::string_view dir : split(path != nullptr ? path : "", ':')) {
    if (dir.empty()) continue;
    fs::path p = fs::path(dir) / name;
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  return {};
}

// Starts the program in a session of its own; the intermediate child is reaped at once, so
// nothing is left to wait for. An exec failure comes back through a close-on-exec pipe.
Status startDetached(const fs::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv{program.filename().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return fail(posixError("pipe", errno));
  pid_t child = ::fork();
  if (child < 0) {
    int err = errno;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return fail(posixError("fork", err));
  }
  if (child == 0) {
    ::setsid();
    if (::fork() == 0) {
      ::execv(program.c_str(), cargv.data());
      int err = errno;
      (void)!::write(pipeFds[1], &err, sizeof err);
    }
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  int err = 0;
  ssize_t n = ::read(pipeFds[0], &err, sizeof err);
  ::close(pipeFds[0]);
  if (n == sizeof err) return fail(posixError("start " + program.string(), err));
  return {};
}

}  // namespace

Status openBtSettings() {
  if (fs::path gnome = onPath("gnome-control-center"); !gnome.empty()) return startDetached(gnome, {"bluetooth"});
  if (fs::path xdg = onPath("xdg-open"); !xdg.empty()) return startDetached(xdg, {"settings://bluetooth"});
  return fail("no bluetooth settings program found (gnome-control-center, xdg-open)", ErrorKind::kNotFound);
}

}  // namespace velmora::platform
