#pragma once
// The launcher's kill-on-close group for children that must not outlive it. Windows: one
// job object with JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE. POSIX: children started with
// SpawnOptions::killWithParent already get PR_SET_PDEATHSIG and a process group of their
// own, so create and add only check; membership is read from /proc.

#include <memory>
#include <optional>

#include "base/error.h"

namespace velmora::platform {

class Jobs {
 public:
  virtual ~Jobs() = default;
  // Makes the group; the launcher keeps it until exit.
  virtual Status create() = 0;
  // Puts a started child into the group.
  virtual Status add(int pid) = 0;
  // Whether pid runs inside a kill-on-close group; nullopt when that cannot be told.
  virtual std::optional<bool> inJob(int pid) = 0;
};

std::unique_ptr<Jobs> makeJobs();

}  // namespace velmora::platform
