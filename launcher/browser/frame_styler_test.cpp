#include "launcher/browser/frame_styler.h"

#include <gtest/gtest.h>

#include "launcher/proc/librewolf.h"
#include "platform/sim/sim_processes.h"
#include "platform/sim/sim_window_list.h"
#include "platform/window_list.h"
#include "tests/support/eventually.h"

namespace velmora::browser {
namespace {

using platform::SimWindowList;

class FrameStylerTest : public ::testing::Test {
 protected:
  FrameStylerTest() {
    platform::ProcessInfo browser;
    browser.exeName = proc::librewolf::kExe;
    browserPid_ = sim_.add(browser);
    platform::ProcessInfo self;
    self.pid = platform::SimProcesses::kSelfPid;
    self.exeName = proc::librewolf::kBrandedExe;  // the launcher named like the branded browser
    sim_.add(self);
  }
  std::vector<platform::WindowHandle> styledWindows() const {
    std::vector<platform::WindowHandle> out;
    for (const auto& a : windows_.attributesSet()) {
      if (out.empty() || out.back() != a.window) out.push_back(a.window);
    }
    return out;
  }

  platform::SimProcesses sim_;
  SimWindowList windows_;
  FakeClock clock_;
  int browserPid_ = 0;
  FrameStyler styler_{windows_, sim_, clock_};
};

TEST_F(FrameStylerTest, StylesVisibleBrowserWindowsOfBothClassesOnce) {
  windows_.put(1, {true, browserPid_, "MozillaWindowClass"});
  windows_.put(2, {true, browserPid_, "MozillaDialogClass"});
  windows_.put(3, {true, browserPid_, "MozillaDropShadowWindowClass"});
  windows_.put(4, {true, platform::SimProcesses::kSelfPid, "MozillaWindowClass"});
  windows_.put(5, {true, 4242, "MozillaWindowClass"});
  styler_.styleFrames();
  EXPECT_EQ(styledWindows(), (std::vector<platform::WindowHandle>{1, 2}));
  auto set = windows_.attributesSet();
  ASSERT_EQ(set.size(), 10u);
  uint32_t ids[] = {20, 33, 34, 35, 36};
  uint32_t values[] = {1, 2, 0x002A2626, 0x000B0A0A, 0x00F5F4F4};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(set[i].attribute, ids[i]);
    EXPECT_EQ(set[i].value, values[i]);
  }
  styler_.styleFrames();
  EXPECT_EQ(windows_.attributesSet().size(), 10u);  // styled set never shrinks
}

TEST_F(FrameStylerTest, HiddenWindowIsStyledOnceShownAndReusedHandleIsNotRestyled) {
  windows_.put(7, {false, browserPid_, "MozillaWindowClass"});
  styler_.styleFrames();
  EXPECT_TRUE(windows_.attributesSet().empty());
  windows_.put(7, {true, browserPid_, "MozillaWindowClass"});
  styler_.styleFrames();
  EXPECT_EQ(windows_.attributesSet().size(), 5u);
  windows_.remove(7);
  windows_.put(7, {true, browserPid_, "MozillaWindowClass"});  // the system reused the handle
  styler_.styleFrames();
  EXPECT_EQ(windows_.attributesSet().size(), 5u);
}

TEST(FrameStylerStart, NothingStartsBeforeWindows11) {
  platform::SimProcesses sim;
  SimWindowList windows(false);
  FakeClock clock;
  FrameStyler styler(windows, sim, clock);
  styler.startFrameStyler();
  EXPECT_FALSE(styler.running());
  auto posix = platform::makeWindowList();
  EXPECT_FALSE(posix->isWindows11());
}

TEST(FrameStylerStart, SecondStartDoesNotStartASecondTask) {
  platform::SimProcesses sim;
  SimWindowList windows(true);
  FakeClock clock;
  FrameStyler styler(windows, sim, clock);
  styler.startFrameStyler();
  styler.startFrameStyler();
  EXPECT_TRUE(styler.running());
  EXPECT_TRUE(testing::eventually([&] { return clock.sleepers() >= 1; }));
  EXPECT_EQ(clock.sleepers(), 1);
}

}  // namespace
}  // namespace velmora::browser
