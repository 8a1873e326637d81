#include "platform/job.h"

#include <string>

#include "platform/win32/handle.h"
#include "platform/win32/kill_job.h"
#include "platform/win32/win_error.h"

namespace velmora::platform {
namespace {

class WinJobs final : public Jobs {
 public:
  Status create() override {
    auto job = killOnCloseJob();
    if (!job) return fail(job.error());
    return {};
  }

  Status add(int pid) override {
    auto job = killOnCloseJob();
    if (!job) return fail(job.error());
    UniqueHandle process(
        ::OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                      static_cast<DWORD>(pid)));
    if (!process) return fail(lastWinError("open process " + std::to_string(pid)));
    // A killWithParent start is already inside; assigning again is not needed.
    if (processInJob(process.get(), *job) == true) return {};
    if (!::AssignProcessToJobObject(*job, process.get())) {
      return fail(lastWinError("assign process " + std::to_string(pid)));
    }
    return {};
  }

  std::optional<bool> inJob(int pid) override {
    UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
    if (!process) return std::nullopt;
    return processInJob(process.get(), nullptr);
  }
};

}  // namespace

std::unique_ptr<Jobs> makeJobs() { return std::make_unique<WinJobs>(); }

}  // namespace velmora::platform
