#include "platform/job.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace velmora::platform {
namespace {

struct StatLine {
  int ppid = 0;
  int pgrp = 0;
  int session = 0;
};

// /proc/PID/stat: "pid (comm) state ppid pgrp session ..."; comm may hold blanks and ")".
std::optional<StatLine> readStat(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(text.substr(close + 1));
  char state = 0;
  StatLine s;
  if (!(rest >> state >> s.ppid >> s.pgrp >> s.session)) return std::nullopt;
  return s;
}

class PosixJobs final : public Jobs {
 public:
  Status create() override { return {}; }

  Status add(int pid) override {
    // killWithParent made the child lead its own group; anything else cannot be caught now.
    std::optional<bool> in = inJob(pid);
    if (!in.has_value()) return fail("process " + std::to_string(pid) + " not found", ErrorKind::kNotFound);
    if (!*in) return fail("process " + std::to_string(pid) + " was not started to end with the launcher");
    return {};
  }

  std::optional<bool> inJob(int pid) override {
    if (pid == ::getpid()) {
      int signal = 0;
      if (::prctl(PR_GET_PDEATHSIG, &signal) != 0) return std::nullopt;
      return signal != 0;
    }
    std::optional<StatLine> s = readStat(pid);
    if (!s) return std::nullopt;
    // The shape killWithParent gives: our child, leading its own group, in our session.
    return s->ppid == ::getpid() && s->pgrp == pid && s->session != pid;
  }
};

}  // namespace

std::unique_ptr<Jobs> makeJobs() { return std::make_unique<PosixJobs>(); }

}  // namespace velmora::platform
