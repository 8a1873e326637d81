/*
 * Keeps one job object for the whole process and answers whether a process is in a job. The handle
 * is shared by every caller, who must not close it, since closing the last handle ends the
 * processes inside.
 */
#include "platform/win32/kill_job.h"

#include <mutex>

#include "platform/win32/win_error.h"

namespace velmora::platform {

Result<HANDLE> killOnCloseJob() {
  static std::mutex mu;
  static HANDLE job = nullptr;
  std::lock_guard lock(mu);
  // A failed attempt leaves job null, so the next call tries again.
  if (job != nullptr) return job;
  HANDLE made = ::CreateJobObjectW(nullptr, nullptr);
  if (made == nullptr) return fail(lastWinError("CreateJobObject"));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    // The error is taken before CloseHandle, which may overwrite the last error.
    Error e = lastWinError("SetInformationJobObject");
    ::CloseHandle(made);
    return fail(e);
  }
  job = made;  // never closed: the system closes it at exit, which is the point
  return job;
}

std::optional<bool> processInJob(HANDLE process, HANDLE job) {
  using Fn = BOOL(WINAPI*)(HANDLE, HANDLE, PBOOL);
  static const auto fn = reinterpret_cast<Fn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "IsProcessInJob")));
  BOOL in = FALSE;
  // A failed query gives nullopt, so callers can tell it from a plain no.
  if (fn == nullptr || !fn(process, job, &in)) return std::nullopt;
  return in != FALSE;
}

}  // namespace velmora::platform
