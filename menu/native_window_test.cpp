#include "menu/native_window.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/sim/sim_webview.h"
#include "tests/support/eventually.h"

namespace velmora::menu {
namespace {

TEST(NativeBounds, ScalesWithDpiAndCentres) {
  platform::WindowRect r = nativeBounds(144, {2560, 1440});
  EXPECT_EQ(r.width, 1440);
  EXPECT_EQ(r.height, 630);
  EXPECT_EQ(r.left, (2560 - 1440) / 2);
  EXPECT_EQ(r.top, (1440 - 630) / 2);
  platform::WindowRect unknown = nativeBounds(0, {1920, 1080});
  EXPECT_EQ(unknown.width, 960);
  EXPECT_EQ(unknown.height, 420);
  EXPECT_EQ(unknown.left, 480);
  EXPECT_EQ(unknown.top, 330);
}

TEST(RunNative, NoWebViewMeansFallbackWithoutAWindowHandler) {
  MenuState state;
  bool ran = runNative([](const platform::WebViewOptions&) { return nullptr; }, "http://127.0.0.1:1/",
                       "/tmp/x", state, systemClock());
  EXPECT_FALSE(ran);
  EXPECT_FALSE(state.windowAction("min"));
}

TEST(RunNative, PresentsNavigatesAndRunsUntilThePageCloses) {
  MenuState state;
  platform::SimWebView* view = nullptr;
  platform::WebViewOptions seen;
  auto create = [&](const platform::WebViewOptions& o) {
    seen = o;
    auto v = std::make_unique<platform::SimWebView>(120, platform::ScreenPoint{1920, 1080});
    view = v.get();
    return v;
  };
  std::jthread page([&] {
    EXPECT_TRUE(testing::eventually([&] { return state.windowAction("ping"); }));
    state.windowAction("min");
    state.windowAction("unknown");
    state.windowAction("close");
  });
  ASSERT_TRUE(runNative(create, "http://127.0.0.1:5/?k=abc", "/tmp/velmora-menu-1", state, systemClock()));
  page.join();
  EXPECT_EQ(seen.title, "Velmora");
  EXPECT_EQ(seen.userDataFolder, "/tmp/velmora-menu-1");
  EXPECT_EQ(seen.backgroundColor, "FF050506");
  auto rec = view->record();
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"present", "navigate http://127.0.0.1:5/?k=abc", "minimise",
                                                 "hide", "close"}));
  EXPECT_EQ(rec.bounds.width, 1200);
  EXPECT_EQ(rec.bounds.height, 525);
  EXPECT_TRUE(rec.hidden);
  // Late calls after the window has gone still find a live handler.
  EXPECT_TRUE(state.windowAction("min"));
}

TEST(WindowActions, SecondDragWhileHeldStartsNoSecondLoopButCounts) {
  platform::SimWebView view(96, {1920, 1080});
  view.present({100, 50, 960, 420});
  view.setMouse({500, 60}, true);
  FakeClock clock;
  std::atomic<int32_t> drags = 0;
  {
    WindowActions actions(view, drags, clock);
    actions("drag");
    EXPECT_TRUE(testing::eventually([&] { return clock.sleepers() > 0; }));
    actions("drag");
    EXPECT_EQ(drags.load(), 2);
    view.setMouse({530, 40}, true);
    clock.advance(std::chrono::milliseconds(8));
    EXPECT_TRUE(testing::eventually([&] { return view.windowRect().left == 130; }));
    EXPECT_EQ(view.windowRect().top, 30);
    EXPECT_TRUE(testing::eventually([&] { return clock.sleepers() > 0; }));
    EXPECT_EQ(clock.sleepers(), 1) << "one drag loop at a time";
    view.setMouse({530, 40}, false);
    clock.advance(std::chrono::milliseconds(8));
  }
  EXPECT_EQ(view.windowRect().width, 960) << "dragging never resizes";
}

}  // namespace
}  // namespace velmora::menu
