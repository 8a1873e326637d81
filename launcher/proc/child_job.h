#pragma once
// The launcher's kill-on-close group (only the tunnel child goes in) and the cleanup of
// tunnel children that an earlier launcher left behind. Thread-safe after initJob.

#include <filesystem>
#include <string>

#include "launcher/proc/inventory.h"
#include "platform/job.h"
#include "platform/system.h"

namespace velmora::proc {

inline const std::string kWireproxyExe = "wireproxy" + std::string(platform::kExeSuffix);

class ChildJob {
 public:
  explicit ChildJob(platform::Jobs& jobs) : jobs_(jobs) {}

  // Makes the group (start step "job object"); a failure is logged and children then run
  // without the guarantee.
  void initJob();
  void addToJob(int pid);
  // "yes", "no" or "unknown".
  std::string jobState(int pid);
  // Logs whether the launcher itself runs inside such a group, when that can be told.
  void logJobState(int selfPid);

 private:
  platform::Jobs& jobs_;
  bool made_ = false;  // written once by initJob, before any tunnel starts
};

// Ends every tunnel child that runs from installDir and logs each one.
void killStale(Inventory& inventory, const std::filesystem::path& installDir);

}  // namespace velmora::proc
