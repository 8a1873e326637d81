// A service record as a nearby device answers an SDP search (anyone in radio range can
// answer): decoded as the search decodes it, then read for the RFCOMM channel to dial.
#include <climits>
#include <cstddef>
#include <cstdint>

#include "platform/posix/bluez_parts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmora::platform::bluez;
  if (size > INT_MAX) return 0;
  int scanned = 0;
  SdpRecord record(sdp_extract_pdu(data, static_cast<int>(size), &scanned));
  // scanned counts the lengths the record claims, which may run past the bytes; nothing
  // here reads it.
  if (!record) return 0;
  auto channel = rfcommChannel(record.get());
  if (channel && (*channel < 1 || *channel > 255)) __builtin_trap();
  return 0;
}
