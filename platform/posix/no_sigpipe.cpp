/*
 * Blocks SIGPIPE in the calling thread; a flag per thread spares later calls the system call.
 */
#include "platform/posix/no_sigpipe.h"

#include <signal.h>

namespace velmora::platform {

void blockSigpipeInThisThread() {
  thread_local bool blocked = false;
  if (blocked) return;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  blocked = true;
}

}  // namespace velmora::platform
