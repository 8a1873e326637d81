/*
 * Exercises the parts of the BlueZ backend that work without a radio: address conversion, link
 * mode handling and building a service record. The record is checked by reading it back through
 * libbluetooth as well as through rfcommChannel. On machines without Bluetooth the shared contract
 * for an unavailable backend runs against the real one.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "platform/bluetooth.h"
#include "platform/posix/bluez_parts.h"
#include "tests/support/contracts/bt_unavailable_contract.h"

namespace velmora::platform::bluez {
namespace {

TEST(BlueZ, AddressBytesAreLittleEndianOnTheWire) {
  bdaddr_t b = toBdaddr(parseBtAddr("A4:C1:38:0B:7E:2F").value());
  EXPECT_EQ(b.b[0], 0x2F);
  EXPECT_EQ(b.b[5], 0xA4);
  EXPECT_EQ(fmtBtAddr(fromBdaddr(b)), "A4:C1:38:0B:7E:2F");
}

TEST(BlueZ, RefusedSecureLinkModeIsAnError) {
  // A socket that has no RFCOMM options stands in for a kernel that refuses them.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  // Without secure the option is never set, so even this socket passes.
  EXPECT_TRUE(applyLinkMode(fd, false));
  auto st = applyLinkMode(fd, true);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message().find("RFCOMM link mode auth+encrypt"), std::string::npos);
  // The read fails here too, and a failed read must not claim any protection.
  LinkMode real = readLinkMode(fd);
  EXPECT_FALSE(real.auth || real.encrypt);
  ::close(fd);
}

TEST(BlueZ, ServiceRecordCarriesClassChannelAndName) {
  auto cls = parseUuid("d1ec7c0a-5e2b-4f61-a8d3-0c1f8b7e4f33").value();
  SdpRecord rec = makeServiceRecord(cls, "Serial Port", 7);
  EXPECT_EQ(rfcommChannel(rec.get()).value_or(-1), 7);
  // libbluetooth keeps text attributes without a terminating zero; read the bytes.
  sdp_data_t* name = sdp_data_get(rec.get(), SDP_ATTR_SVCNAME_PRIMARY);
  ASSERT_NE(name, nullptr);
  // "Serial Port" has 11 characters, which bounds the read.
  EXPECT_EQ(std::string(name->val.str, strnlen(name->val.str, 11)), "Serial Port");
  sdp_list_t* classes = nullptr;
  ASSERT_EQ(sdp_get_service_classes(rec.get(), &classes), 0);
  ASSERT_NE(classes, nullptr);
  auto* uuid = static_cast<uuid_t*>(classes->data);
  EXPECT_EQ(uuid->type, SDP_UUID128);
  EXPECT_EQ(std::memcmp(&uuid->value.uuid128, cls.data(), 16), 0);
  // This getter allocates the UUIDs it returns, so the elements are freed along with the nodes.
  sdp_list_free(classes, free);
}

// The system radio of a machine without an adapter.
struct NoAdapterTraits {
  // Skips machines where the kernel has Bluetooth devices or support loaded, since the contract
  // expects no adapter.
  static bool runnable() { return ::access("/sys/class/bluetooth", F_OK) != 0; }
  std::unique_ptr<BtBackend> make() { return makeSystemBt(); }
};
INSTANTIATE_TYPED_TEST_SUITE_P(NoAdapter, BtUnavailableContract, NoAdapterTraits);

}  // namespace
}  // namespace velmora::platform::bluez
