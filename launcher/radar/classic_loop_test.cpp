#include "launcher/radar/classic_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "launcher/radar/radar.h"
#include "platform/sim/sim_bluetooth.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"

namespace velmora::radar {
namespace {
using namespace std::chrono_literals;

// A radio whose inquiry answers what the test says.
class ScriptedBt final : public platform::BtBackend {
 public:
  Result<std::vector<platform::BtDevice>> answer = std::vector<platform::BtDevice>{};
  std::atomic<int> inquiries{0};
  bool avail = true;
  bool available() override { return avail; }
  void close() override {}
  std::vector<platform::BtDevice> devices() override { return {}; }
  Result<std::shared_ptr<platform::Stream>> dial(const std::string&, const std::string&, bool) override {
    return fail("no");
  }
  Status enableDiscovery() override { return {}; }
  Result<bool> hasService(const std::string&, const std::string&) override { return false; }
  Result<std::vector<platform::BtDevice>> inquiry(int) override {
    inquiries++;
    return answer;
  }
  Status listen(const std::string&, const std::string&, bool, platform::BtHandler) override { return {}; }
  bool listenLost() override { return false; }
  std::vector<std::string> regInfo() override { return {}; }
};

class ClassicLoopTest : public ::testing::Test {
 protected:
  ClassicLoopTest() {
    auto radio = std::make_unique<ScriptedBt>();
    radio_ = radio.get();
    bt_ = std::make_unique<bt::BtShared>(std::move(radio));
    bt_->classicSink.publish(
        [this](const std::vector<platform::BtDevice>& found) { radar_.FeedClassic(found); });
  }
  testing::TempDir dir_;
  FakeClock clock_;
  Radar radar_{dir_.path() / "radar.json", clock_};
  ScriptedBt* radio_ = nullptr;
  std::unique_ptr<bt::BtShared> bt_;
};

TEST_F(ClassicLoopTest, OneInquiryPerGapSharedWithOtherInquirers) {
  radio_->answer = std::vector<platform::BtDevice>{{"00:00:00:00:00:01", "Tool", 0x5A020C, false}};
  classicStep(*bt_, clock_, kClassicGap);
  EXPECT_EQ(radio_->inquiries, 1);
  EXPECT_EQ(radar_.List().at(0).Type, "phone");
  clock_.advance(60s);
  classicStep(*bt_, clock_, kClassicGap);
  EXPECT_EQ(radio_->inquiries, 1) << "within 75 s of the last inquiry";
  clock_.advance(20s);
  radio_->answer = fail("radio busy");
  classicStep(*bt_, clock_, kClassicGap);
  EXPECT_EQ(radio_->inquiries, 2);
  clock_.advance(60s);
  classicStep(*bt_, clock_, kClassicGap);
  EXPECT_EQ(radio_->inquiries, 2) << "a failure waits the whole gap too";
  // The mesh inquired a moment ago: the radar waits.
  clock_.advance(20s);
  bt_->btInquiryDone({}, radar_.nowMs());
  classicStep(*bt_, clock_, kClassicGap);
  EXPECT_EQ(radio_->inquiries, 2);
  radio_->avail = false;
  clock_.advance(5min);
  classicStep(*bt_, clock_, kClassicGap);
  EXPECT_EQ(radio_->inquiries, 2) << "no radio: idle";
}

TEST_F(ClassicLoopTest, CachedFallbackOfAFailedInquiryIsNotFedAsSeen) {
  platform::BtDevice absent{"00:00:00:00:00:07", "Old tag", 0, true, true};
  platform::BtDevice present{"00:00:00:00:00:08", "Here", 0, false, false};
  radio_->answer = std::vector<platform::BtDevice>{absent, present};
  classicStep(*bt_, clock_, kClassicGap);
  auto list = radar_.List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Addr, "00:00:00:00:00:08");
}

TEST_F(ClassicLoopTest, LoopTicksEveryFifteenSecondsAndStops) {
  std::stop_source stop;
  std::jthread loop([&] { classicLoop(*bt_, clock_, kClassicGap, stop.get_token()); });
  ASSERT_TRUE(velmora::testing::eventually([&] { return clock_.sleepers() == 1; }));
  EXPECT_EQ(radio_->inquiries, 0);
  clock_.advance(15s);
  ASSERT_TRUE(velmora::testing::eventually([&] { return radio_->inquiries == 1 && clock_.sleepers() == 1; }));
  stop.request_stop();
}

}  // namespace
}  // namespace velmora::radar
