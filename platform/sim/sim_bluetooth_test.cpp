#include "platform/sim/sim_bluetooth.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>

#include "tests/support/contracts/bt_unavailable_contract.h"
#include "tests/support/temp_dir.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr char kFeed[] = "d1ec7c0a-5e2b-4f61-a8d3-0c1f8b7e4f33";
constexpr char kChat[] = "d1ec7c0a-5e2b-4f61-a8d3-0c1f8b7e4243";
const BtDevice kA{"0A:00:00:00:00:0A", "alpha", 0x10010C, false};
const BtDevice kB{"0B:00:00:00:00:0B", "beta", 0x5A020C, false};

std::string readSome(Stream& s) {
  char buf[64];
  auto n = s.read(buf);
  return n ? std::string(buf, *n) : "error: " + n.error().message();
}

TEST(SimBt, DialReachesTheListenerWithTheCallersAddress) {
  TempDir air;
  SimBt a(air.path(), kA);
  SimBt b(air.path(), kB);
  std::promise<std::string> peer;
  ASSERT_TRUE(a.listen(kFeed, "Serial Port", false, [&](std::shared_ptr<Stream> s, std::string address) {
    peer.set_value(address);
    std::string got = readSome(*s);
    (void)s->write("echo " + got);
  }));
  auto s = b.dial("0a:00:00:00:00:0a", kFeed, false);
  ASSERT_TRUE(s) << s.error().message();
  ASSERT_TRUE((*s)->write("ping"));
  EXPECT_EQ(readSome(**s), "echo ping");
  EXPECT_EQ(peer.get_future().get(), kB.addr);
  EXPECT_EQ(readSome(**s), "");  // the handler ended and its stream went away
}

TEST(SimBt, ServicesAreSeenUntilClose) {
  TempDir air;
  SimBt a(air.path(), kA);
  SimBt b(air.path(), kB);
  EXPECT_FALSE(b.hasService(kA.addr, kFeed).value());
  ASSERT_TRUE(a.listen(kFeed, "Serial Port", false, [](auto, auto) {}));
  ASSERT_TRUE(a.listen(kChat, "Serial Port", true, [](auto, auto) {}));
  EXPECT_TRUE(b.hasService(kA.addr, kFeed).value());
  EXPECT_FALSE(b.hasService(kB.addr, kFeed).value());
  ASSERT_EQ(a.regInfo().size(), 2u);
  EXPECT_NE(a.regInfo()[1].find("ok: socket " + std::string(kChat) + ".sock, auth=true encrypt=true"),
            std::string::npos)
      << a.regInfo()[1];
  EXPECT_FALSE(a.listenLost());
  a.close();
  EXPECT_TRUE(a.listenLost());
  EXPECT_TRUE(a.regInfo().empty());
  EXPECT_FALSE(b.hasService(kA.addr, kFeed).value());
  auto refused = b.dial(kA.addr, kFeed, false);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("connect: ")) << refused.error().message();
  // Registering again after close brings the service back.
  ASSERT_TRUE(a.listen(kFeed, "Serial Port", false, [](auto, auto) {}));
  EXPECT_FALSE(a.listenLost());
  EXPECT_TRUE(b.hasService(kA.addr, kFeed).value());
}

TEST(SimBt, SecondListenerOnTheSameServiceIsRefused) {
  TempDir air;
  SimBt a(air.path(), kA);
  SimBt twin(air.path(), kA);
  ASSERT_TRUE(a.listen(kFeed, "Serial Port", false, [](auto, auto) {}));
  auto st = twin.listen(kFeed, "Serial Port", false, [](auto, auto) {});
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message().starts_with("SDP register: ")) << st.error().message();
  EXPECT_NE(twin.regInfo().at(0).find("failed"), std::string::npos);
}

TEST(SimBt, InquiryFindsDiscoverableDevicesWhichThenStayKnown) {
  TempDir air;
  SimBt a(air.path(), kA);
  SimBt b(air.path(), kB);
  BtDevice phone{"0C:00:00:00:00:0C", "phone", 0x5A020C, true};
  ASSERT_TRUE(SimBt::writeDevice(air.path(), phone, false));
  EXPECT_EQ(a.devices(), std::vector<BtDevice>{phone});  // paired, so known without inquiry
  EXPECT_TRUE(a.inquiry(10).value().empty());
  EXPECT_EQ(a.lastInquiryUnits(), 8);
  ASSERT_TRUE(b.enableDiscovery());
  EXPECT_EQ(b.discoveryRequests(), 1);
  EXPECT_EQ(a.inquiry(1).value(), std::vector<BtDevice>{kB});
  EXPECT_EQ(a.lastInquiryUnits(), 1);
  EXPECT_EQ(a.devices(), (std::vector<BtDevice>{phone, kB}));
}

TEST(SimBt, InquiryOfNoTimeGivesTheKnownListWithoutAskingTheAir) {
  TempDir air;
  SimBt a(air.path(), kA);
  SimBt b(air.path(), kB);
  ASSERT_TRUE(b.enableDiscovery());
  ASSERT_EQ(a.inquiry(1).value(), std::vector<BtDevice>{kB});
  BtDevice newcomer{"0C:00:00:00:00:0C", "newcomer", 0x5A020C, false};
  ASSERT_TRUE(SimBt::writeDevice(air.path(), newcomer, true));
  for (int seconds : {0, -5}) {
    EXPECT_EQ(a.inquiry(seconds).value(), std::vector<BtDevice>{kB}) << seconds;
    EXPECT_EQ(a.lastInquiryUnits(), 1) << seconds;
  }
}

TEST(SimBt, DeviceFileWithMembersOfTheWrongTypeDoesNotStopTheInquiry) {
  TempDir air;
  SimBt a(air.path(), kA);
  testing::writeText(
      SimBt::deviceFolder(air.path(), "0C:00:00:00:00:0C"), "device.json",
      R"({"addr":"0C:00:00:00:00:0C","name":"odd","cod":"laptop","paired":"yes","discoverable":true})");
  auto found = a.inquiry(1);
  ASSERT_TRUE(found);
  EXPECT_EQ(found.value(), (std::vector<BtDevice>{{"0C:00:00:00:00:0C", "odd", 0, false}}));
  EXPECT_EQ(a.devices().size(), 1u);
}

TEST(SimBt, BadInputIsRefused) {
  TempDir air;
  SimBt a(air.path(), kA);
  EXPECT_EQ(a.dial("0A:00:00:00:00", kFeed, false).error().message(), kBadBtAddress);
  EXPECT_EQ(a.dial(kB.addr, "nope", false).error().message(), "bad uuid");
  EXPECT_EQ(a.listen("nope", "Serial Port", false, [](auto, auto) {}).error().message(), "bad uuid");
  SimBt broken(air.path(), BtDevice{"not an address"});
  EXPECT_FALSE(broken.available());
  EXPECT_EQ(broken.inquiry(8).error().message(), kBtUnavailable);
}

TEST(SimBt, LongAirPathsStillWork) {
  TempDir root;
  fs::path air = root.path() / std::string(90, 'x') / std::string(60, 'y');
  SimBt a(air, kA);
  SimBt b(air, kB);
  ASSERT_TRUE(a.listen(kFeed, "Serial Port", false,
                       [](std::shared_ptr<Stream> s, std::string) { (void)s->write("hello"); }));
  auto s = b.dial(kA.addr, kFeed, false);
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(readSome(**s), "hello");
}

TEST(SimBt, DestroyingTheRadioEndsLiveConnections) {
  TempDir air;
  SimBt b(air.path(), kB);
  std::promise<std::string> ended;
  std::shared_ptr<Stream> client;
  {
    SimBt a(air.path(), kA);
    std::promise<void> up;
    ASSERT_TRUE(a.listen(kFeed, "Serial Port", false, [&](std::shared_ptr<Stream> s, std::string) {
      up.set_value();
      ended.set_value(readSome(*s));  // blocks until the radio goes away
    }));
    client = b.dial(kA.addr, kFeed, false).value();
    up.get_future().wait();
  }
  EXPECT_EQ(ended.get_future().get(), "");
}

// A simulated radio that cannot join its air: a file stands where the folder should be.
struct NoAirTraits {
  static bool runnable() { return true; }
  TempDir tmp;
  std::unique_ptr<BtBackend> make() {
    return std::make_unique<SimBt>(testing::writeText(tmp.path(), "air", "not a folder"), kA);
  }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Sim, BtUnavailableContract, NoAirTraits);

}  // namespace
}  // namespace velmora::platform
