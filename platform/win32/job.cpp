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

  // Some systems (Wine) answer only with the full query right; the limited one is what a
  // process of another user may grant.
  std::optional<bool> inJob(int pid) override {
    for (DWORD access : {PROCESS_QUERY_INFORMATION, PROCESS_QUERY_LIMITED_INFORMATION}) {
      UniqueHandle process(::OpenProcess(access, FALSE, static_cast<DWORD>(pid)));
      if (!process) continue;
      if (std::optional<bool> in = processInJob(process.get(), nullptr)) return in;
    }
    return std::nullopt;
  }
};

}  // namespace

std::unique_ptr<Jobs> makeJobs() { return std::make_unique<WinJobs>(); }

}  // namespace velmora::platform
