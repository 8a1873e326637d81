#pragma once
// The launcher's one kill-on-close job, shared by process starts (killWithParent) and Jobs,
// and the run-time look-up of IsProcessInJob.

#include <optional>

#include "base/error.h"
#include "platform/win32/win_api.h"

namespace velmora::platform {

// Made on first use with JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE as its only limit and kept
// until the process ends, when the system closes it and ends everything inside.
Result<HANDLE> killOnCloseJob();

// IsProcessInJob; job null asks about any job. nullopt when the call is missing or fails.
std::optional<bool> processInJob(HANDLE process, HANDLE job);

}  // namespace velmora::platform
