#pragma once
// Pieces of the BlueZ backend that need no radio, exposed for its tests.

#include <bluetooth/bluetooth.h>
#include <bluetooth/sdp.h>
#include <bluetooth/sdp_lib.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"

namespace velmora::platform::bluez {

bdaddr_t toBdaddr(uint64_t addr);
uint64_t fromBdaddr(const bdaddr_t& b);

// Asks for an authenticated and encrypted link on an RFCOMM socket (nothing when not
// secure). A refused option is an error: the caller must not go on with a weaker link.
Status applyLinkMode(int fd, bool secure);
struct LinkMode {
  bool auth = false;
  bool encrypt = false;
};
// The link mode the socket really has.
LinkMode readLinkMode(int fd);

struct RecordFree {
  void operator()(sdp_record_t* r) const { sdp_record_free(r); }
};
using SdpRecord = std::unique_ptr<sdp_record_t, RecordFree>;

// A serial-port style record: the service class, L2CAP + RFCOMM on channel, the public
// browse group and the instance name.
SdpRecord makeServiceRecord(const std::array<uint8_t, 16>& serviceClass, const std::string& name,
                            uint8_t channel);
// The RFCOMM channel a record offers; fails when it names none.
Result<int> rfcommChannel(const sdp_record_t* record);

}  // namespace velmora::platform::bluez
