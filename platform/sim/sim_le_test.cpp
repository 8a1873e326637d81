/*
 * Checks the advert data builder's limits, what one hearing of a simulated air returns, and how
 * the scan thread follows a fake clock, then runs the shared scanner contract. The threaded test
 * advances the clock only once the scan is asleep on it, which makes the number of rounds exact.
 */
#include "platform/sim/sim_le.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/sim/sim_bluetooth.h"
#include "tests/support/contracts/le_scanner_contract.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"

namespace velmora::platform {
namespace {
using namespace std::chrono_literals;

TEST(LeDataBuilder, KeepsTheFirst32SectionsAndLeavesOutOversizedOnes) {
  LeDataBuilder b;
  // 253 bytes plus the type byte give a length byte of 254, and 255 bytes in all.
  EXPECT_TRUE(b.add(0x09, std::string(253, 'n')));
  EXPECT_EQ(static_cast<uint8_t>(b.data()[0]), 254);
  EXPECT_FALSE(b.add(0xFF, std::string(254, 'x')));
  EXPECT_FALSE(b.add(0xFF, std::string(255, 'x')));
  // These 37 sections follow one accepted and two refused ones. The refused ones count towards the
  // 32 as well, so 29 of these fit, at three bytes each (length, type, value): 255 + 87 = 342.
  for (int i = 3; i < 40; i++) b.add(0x0A, "\x01");
  EXPECT_EQ(b.data().size(), 255u + 29 * 3) << "40 sections: only the first 32 are looked at";
}

TEST(SimLe, HearsAdvertsAndPlainDevicesButNotItself) {
  testing::TempDir air;
  const std::string self = "02:00:00:00:00:01";
  ASSERT_TRUE(SimBt::writeDevice(air.path(), {self, "Me", 0, false}, true));
  ASSERT_TRUE(SimBt::writeDevice(air.path(), {"02:00:00:00:00:02", "Teine", 0, false}, true));
  LeAdvert tag;
  tag.addr = 0xAABBCCDDEEFF;
  tag.addrType = 1;
  tag.rssi = -48;
  tag.tx = -4;
  // The explicit length keeps the zero byte, where a plain C string would end.
  tag.data = std::string("\x05\xFF\x4C\x00\x12\x19", 6);
  ASSERT_TRUE(SimLe::writeAdvert(air.path(), tag));
  FakeClock clock;
  SimLe le(air.path(), self, clock);
  auto heard = le.hear();
  ASSERT_EQ(heard.size(), 2u);
  // Directory iteration has no fixed order, so the two adverts are told apart by address.
  auto& t = heard[0].addr == tag.addr ? heard[0] : heard[1];
  auto& plain = heard[0].addr == tag.addr ? heard[1] : heard[0];
  EXPECT_EQ(t.data, tag.data);
  EXPECT_EQ(t.tx, -4);
  EXPECT_EQ(t.addrType, 1);
  EXPECT_EQ(plain.addr, 0x020000000002u);
  EXPECT_EQ(plain.data, std::string("\x06\x09Teine", 7));
  EXPECT_EQ(plain.rssi, SimLe::kPlainRssi);
}

TEST(SimLe, TicksOnTheClockAndStopsAtTheMarker) {
  testing::TempDir air;
  const std::string self = "02:00:00:00:00:01";
  ASSERT_TRUE(SimBt::writeDevice(air.path(), {"02:00:00:00:00:02", "Teine", 0, false}, true));
  FakeClock clock;
  SimLe le(air.path(), self, clock);
  std::atomic<int> adverts{0};
  std::atomic<bool> stopped{false};
  ASSERT_TRUE(le.start([&](const LeAdvert&) { adverts++; }, [&] { stopped = true; }));
  // Waiting for a sleeper as well as the count matters: if the clock moved before the scan thread
  // went to sleep, that advance would not wake it.
  ASSERT_TRUE(testing::eventually([&] { return adverts == 1 && clock.sleepers() == 1; }));
  clock.advance(1s);
  ASSERT_TRUE(testing::eventually([&] { return adverts == 2 && clock.sleepers() == 1; }));
  // The thread is asleep here, so it finds the marker at its next wake-up, before hearing another
  // round.
  ASSERT_TRUE(SimLe::markStopped(air.path(), self));
  clock.advance(1s);
  ASSERT_TRUE(testing::eventually([&] { return stopped.load(); }));
  // adverts and stopped are declared after le and are destroyed before it, so the thread that uses
  // them is joined here first.
  le.stop();
  EXPECT_FALSE(SimLe(air.path() / "none", self, clock).start([](const LeAdvert&) {}, [] {}));
}

// The contract on a simulated air with one other device and a driven clock.
struct SimLeTraits {
  static constexpr char kSelf[] = "02:00:00:00:00:01";
  testing::TempDir air;
  FakeClock clock;
  // Declared after air and clock so that it is destroyed first, joining its thread while both
  // still exist.
  std::unique_ptr<SimLe> le;

  SimLeTraits() {
    EXPECT_TRUE(SimBt::writeDevice(air.path(), {kSelf, "Me", 0, false}, true));
    EXPECT_TRUE(SimBt::writeDevice(air.path(), {"02:00:00:00:00:02", "Teine", 0, false}, true));
    le = std::make_unique<SimLe>(air.path(), kSelf, clock);
  }
  LeScanner& scanner() { return *le; }
  void advertise() {}  // the other device is heard at every tick
  void platformStops() { EXPECT_TRUE(SimLe::markStopped(air.path(), kSelf)); }
  void pump() {
    // 250 ms is the default tick of SimLe, so one pump lets a sleeping scan do its next round.
    if (clock.sleepers() > 0) clock.advance(std::chrono::milliseconds(250));
  }
  std::unique_ptr<LeScanner> withoutRadio() {
    return std::make_unique<SimLe>(air.path() / "no-air", kSelf, clock);
  }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Sim, LeScannerContract, SimLeTraits);

}  // namespace
}  // namespace velmora::platform
