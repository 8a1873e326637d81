#pragma once
// The single-instance lock: Windows a named mutex, POSIX an flock'ed file under the runtime
// folder named after the mutex. Held until the object is destroyed.

#include <memory>
#include <string>

#include "base/error.h"

namespace velmora::platform {

class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
};

// Fails with kExists when another process holds the name, and with kAccessDenied when the
// lock cannot be checked safely (POSIX: its folder is not the user's own private folder, or
// the lock file is a link); any other failure means the lock could not be checked (the
// caller then runs as primary).
Result<std::unique_ptr<InstanceLock>> acquireInstanceLock(const std::string& name);

}  // namespace velmora::platform
