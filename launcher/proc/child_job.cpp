/*
 * Wraps the platform's job group so that callers get no error back, and ends leftover wireproxy
 * processes found by name and image folder.
 */
#include "launcher/proc/child_job.h"

#include "base/clock.h"
#include "base/log.h"

namespace velmora::proc {

void ChildJob::initJob() {
  if (Status s = jobs_.create(); !s) {
    logf("job: {}", s.error().message());
    return;
  }
  made_ = true;
}

void ChildJob::addToJob(int pid) {
  // Without a group this does nothing, so a failed initJob costs one log line, not another for
  // each child.
  if (!made_) return;
  if (Status s = jobs_.add(pid); !s) logf("job: {}", s.error().message());
}

std::string ChildJob::jobState(int pid) {
  std::optional<bool> in = jobs_.inJob(pid);
  // An empty optional means the question had no answer, which must not read as "no".
  if (!in) return "unknown";
  return *in ? "yes" : "no";
}

void ChildJob::logJobState(int selfPid) {
  if (std::optional<bool> in = jobs_.inJob(selfPid)) logf("launcher inside a job object: {}", *in);
}

void killStale(Inventory& inventory, const std::filesystem::path& installDir) {
  platform::Processes& processes = inventory.processes();
  for (int pid : inventory.procsIn(kWireproxyExe, installDir)) {
    if (!processes.kill(pid)) continue;
    // Up to 3 s for it to go; it is not our child, so it cannot be waited on directly.
    for (int i = 0; i < 60 && processes.alive(pid); ++i)
      systemClock().sleepFor(std::chrono::milliseconds(50));
    logf("stopped stale wireproxy (PID {})", pid);
  }
}

}  // namespace velmora::proc
