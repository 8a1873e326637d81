#include "launcher/tray/tray.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/path.h"
#include "launcher/tray/tray.h"
#include "platform/sim/sim_dialogs.h"
#include "platform/sim/sim_tray.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"

namespace velmora::tray {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kIco("\0\0\1\0\1\0", 6);

// A tray running on its own thread over the simulated host, with icons from a folder.
class TrayFixture {
 public:
  explicit TrayFixture(std::vector<std::string> iconNames = {
                           "vpn-sees.ico", "vpn-valjas.ico", "vpn-sees-pool.ico", "vpn-sees-avatud.ico",
                           "vpn-valjas-pool.ico", "vpn-valjas-avatud.ico"}) {
    for (const auto& n : iconNames) testing::writeText(dir.path(), n, kIco);
    tray = std::make_unique<Tray>(host, dialogs, clock, loadIcons(host, dir.path()),
                                  [this] { return up.load(); });
  }
  ~TrayFixture() {
    if (loop.joinable()) {
      tray->requestQuit();
      loop.join();
    }
  }
  void start(std::vector<MenuItem> items = {}, std::function<void()> dbl = {}) {
    loop = std::thread([this, items, dbl] { tray->run(items, dbl, [this] { ready = true; }); });
    EXPECT_TRUE(testing::eventually([&] { return ready.load(); }));
  }
  std::string iconName() const {
    auto s = host.shown();
    return s.icon ? pathToUtf8(s.icon->path.filename()) : "";
  }
  testing::TempDir dir;
  platform::SimTray host;
  platform::SimDialogs dialogs;
  FakeClock clock;
  std::atomic<bool> up{false};
  std::atomic<bool> ready{false};
  std::unique_ptr<Tray> tray;
  std::thread loop;
};

TEST(CopyU16, LongTipIsCutSoTheFieldEndsInNul) {
  char16_t field[128];
  copyU16(field, std::string(200, 'x'));
  EXPECT_EQ(field[126], u'x');
  EXPECT_EQ(field[127], 0);
  copyU16(field, "Velmora \xE2\x80\x93 VPN");
  EXPECT_EQ(std::u16string(field), u"Velmora \u2013 VPN");
  char16_t small[3];
  copyU16(small, "\xF0\x9F\x98\x80");  // one character, two units
  EXPECT_EQ(small[0], 0xD83D);
  EXPECT_EQ(small[1], 0xDE00);
  EXPECT_EQ(small[2], 0);
}

TEST(Tray, StartsWithOffIconAndTipThenFollowsTunnelAtNextTip) {
  TrayFixture f;
  f.start();
  EXPECT_EQ(f.iconName(), "vpn-valjas.ico");
  EXPECT_EQ(f.host.shown().tip, "Velmora");
  f.up = true;
  f.tray->setTip("Velmora \xE2\x80\x93 VPN connected");
  EXPECT_EQ(f.iconName(), "vpn-sees.ico");
  EXPECT_EQ(f.host.shown().tip, "Velmora \xE2\x80\x93 VPN connected");
}

TEST(Tray, BlinkPlaysFramesAndRepeatedOpenIsIgnored) {
  TrayFixture f;
  f.start();
  std::thread t([&] { f.tray->setEyes(true); });
  std::vector<int> frames;
  for (int i = 0; i < 4; i++) {
    EXPECT_TRUE(testing::eventually([&] { return f.clock.sleepers() > 0; }));
    frames.push_back(f.tray->eyeFrame());
    if (i == 0) f.tray->setEyes(true);  // a second "open" during the blink
    f.clock.advance(140ms);
    EXPECT_TRUE(testing::eventually(
        [&] { return f.clock.sleepers() == 0 || f.tray->eyeFrame() != frames.back() || i >= 3; }));
  }
  t.join();
  EXPECT_EQ(frames, (std::vector<int>{1, 2, 1, 2}));
  EXPECT_EQ(f.iconName(), "vpn-valjas-avatud.ico");
  f.tray->setEyes(true);  // already open: nothing to play
  EXPECT_EQ(f.clock.sleepers(), 0);
}

TEST(Tray, CloseDuringBlinkStopsItAndPlaysHalfThenClosed) {
  TrayFixture f;
  f.start();
  std::thread opener([&] { f.tray->setEyes(true); });
  EXPECT_TRUE(testing::eventually([&] { return f.clock.sleepers() > 0; }));
  ASSERT_EQ(f.tray->eyeFrame(), 1);
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    f.tray->setEyes(false);
    closed = true;
  });
  EXPECT_TRUE(testing::eventually([&] { return f.clock.sleepers() >= 2; }));
  EXPECT_EQ(f.tray->eyeFrame(), 1) << "the closing animation starts at the half frame";
  f.clock.advance(140ms);
  opener.join();  // it saw the newer request and stopped
  ASSERT_TRUE(testing::eventually([&] {
    if (f.clock.sleepers() > 0) f.clock.advance(140ms);
    return closed.load();
  }));
  closer.join();
  EXPECT_EQ(f.tray->eyeFrame(), 0);
  EXPECT_EQ(f.iconName(), "vpn-valjas.ico");
}

TEST(Tray, MissingOpenFrameShowsClosedFrame) {
  TrayFixture f({"vpn-valjas.ico", "vpn-sees.ico"});
  f.start();
  std::thread t([&] { f.tray->setEyes(true); });
  for (int i = 0; i < 4; i++) {
    EXPECT_TRUE(testing::eventually([&] { return f.clock.sleepers() > 0; }));
    EXPECT_EQ(f.iconName(), "vpn-valjas.ico");
    f.clock.advance(140ms);
    if (i == 3) continue;
    // The animation has woken for its next frame.
    EXPECT_TRUE(testing::eventually(
        [&] { return f.clock.sleepers() == 0 || f.tray->eyeFrame() != (i % 2 == 0 ? 1 : 2); }));
  }
  t.join();
}

TEST(Tray, MenuRunsChosenActionOnlyAndDismissRunsNothing) {
  TrayFixture f;
  std::atomic<int> runs{0}, other{0};
  std::atomic<bool> dbl{false};
  f.start({{1, "Open Secure Browser", [&] { runs++; }, false},
           {0, "", {}, true},
           {3, "Check for Updates Now", {}, false},
           {5, "Exit (closes the VPN)", [&] { other++; }, false}},
          [&] { dbl = true; });
  f.host.clickMenu(0);
  f.host.clickMenu(1);
  f.host.doubleClick();
  EXPECT_TRUE(testing::eventually([&] { return runs > 0 && dbl; }));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(other, 0);
  EXPECT_TRUE(dbl);
  auto menu = f.host.lastMenu();
  ASSERT_EQ(menu.size(), 4u);
  EXPECT_TRUE(menu[1].separator);
  EXPECT_TRUE(menu[2].grayed) << "an item without an action is greyed";
  EXPECT_FALSE(menu[0].grayed);
}

TEST(Tray, QuitRequestRemovesIconAndEndsLoop) {
  TrayFixture f;
  f.start();
  f.tray->requestQuit();
  f.loop.join();
  EXPECT_FALSE(f.host.shown().visible);
}

TEST(Tray, MsgBoxIsTopmostAndReturnsAnswer) {
  TrayFixture f;
  f.dialogs.scriptAnswers({platform::kIdYes});
  EXPECT_EQ(f.tray->msgBox("q", "Velmora", platform::kMbYesNo | platform::kMbIconQuestion), platform::kIdYes);
  EXPECT_EQ(f.tray->msgBox("e", "Velmora \xE2\x80\x93 error", platform::kMbIconError), 0);
  auto shown = f.dialogs.shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].flags, 0x50024u);
}

}  // namespace
}  // namespace velmora::tray
