#pragma once
// sendfile and splice have no MSG_NOSIGNAL: a peer that went away would raise SIGPIPE and
// end the process. Blocking it in the sending thread turns that into EPIPE.

namespace velmora::platform {

void blockSigpipeInThisThread();

}  // namespace velmora::platform
