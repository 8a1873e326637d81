/*
 * Reads the limit on open descriptors, raises it as far as the hard limit allows, and turns writes
 * to a broken pipe into errors instead of a fatal signal.
 */
#include "platform/process_limits.h"

#include <signal.h>
#include <sys/resource.h>

namespace velmora::platform {

size_t openFileLimit() {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) != 0) return 0;
  return r.rlim_cur == RLIM_INFINITY ? static_cast<size_t>(-1) : static_cast<size_t>(r.rlim_cur);
}

size_t raiseOpenFileLimit() {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) != 0) return 0;
  if (r.rlim_cur < r.rlim_max) {
    rlimit raised = r;
    raised.rlim_cur = r.rlim_max;
    (void)setrlimit(RLIMIT_NOFILE, &raised);
  }
  // Read back, because setrlimit may have been refused.
  return openFileLimit();
}

void ignoreBrokenPipes() { signal(SIGPIPE, SIG_IGN); }

}  // namespace velmora::platform
