#include "base/log.h"
#include "platform/bluetooth.h"
#include "platform/win32/not_yet.h"

namespace velmora::platform {

// The Winsock RFCOMM radio comes later; until then there is none, which every caller
// already handles ("bluetooth unavailable").
std::unique_ptr<BtBackend> makeSystemBt() {
  logLine(notYet("bluetooth radio").message());
  return makeOffBt();
}

}  // namespace velmora::platform
