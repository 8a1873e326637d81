#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <thread>

#include "base/file.h"
#include "menu/fallback_window.h"
#include "menu/menu_config.h"
#include "menu/qr_png.h"
#include "menu/request_guard.h"
#include "menu/routes.h"
#include "platform/sim/sim_processes.h"
#include "platform/webview.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"

namespace velmora::menu {
namespace {

TEST(RequestGuard, OnlyOurOwnAddressAndKeyPass) {
  RequestGuard guard(4242, "0123456789abcdef0123456789abcdef");
  struct Case {
    const char* host;
    bool ok;
  } hosts[] = {{"127.0.0.1:4242", true},
               {"localhost:4242", true},
               {"LocalHost:4242", true},
               {"127.0.0.1:4243", false},
               {"127.0.0.1", false},
               {"evil.example:4242", false},
               {"", false},
               {"127.0.0.1:4242.evil.example", false}};
  for (const Case& c : hosts) EXPECT_EQ(guard.hostAllowed(c.host), c.ok) << c.host;

  Case origins[] = {{"", true},
                    {"http://127.0.0.1:4242", true},
                    {"http://localhost:4242", true},
                    {"https://127.0.0.1:4242", false},
                    {"http://evil.example", false},
                    {"null", false},
                    {"moz-extension://abc", false},
                    {"http://127.0.0.1:4242/x", false}};
  for (const Case& c : origins) EXPECT_EQ(guard.originAllowed(c.host), c.ok) << c.host;

  EXPECT_TRUE(guard.keyMatches("0123456789abcdef0123456789abcdef"));
  EXPECT_FALSE(guard.keyMatches("0123456789abcdef0123456789abcdeF"));
  EXPECT_FALSE(guard.keyMatches("0123456789abcdef"));
  EXPECT_FALSE(guard.keyMatches(""));
  EXPECT_FALSE(RequestGuard(4242, "").keyMatches(""));
}

TEST(PageWithHost, ShowsTheHostNameEscaped) {
  EXPECT_EQ(pageWithHost("<p>{{WEB_HOST}}</p>", "https://veskar.example/app?x=1"), "<p>veskar.example</p>");
  EXPECT_EQ(pageWithHost("{{WEB_HOST}}", "not a url <b>"), "not a url &lt;b&gt;");
}

struct DecodedPng {
  png_uint_32 width = 0, height = 0;
  int colorType = -1;
  std::vector<png_byte> grey;
};

DecodedPng decodePng(const std::string& bytes) {
  DecodedPng out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return out;
  out.width = image.width;
  out.height = image.height;
  out.colorType = static_cast<int>(image.format);
  image.format = PNG_FORMAT_GRAY;
  out.grey.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.grey.data(), 0, nullptr)) out.grey.clear();
  return out;
}

TEST(QrPng, IsA256SquareWithQuietZoneAndDarkModules) {
  auto png = makeQrPng("https://veskar.example/download");
  ASSERT_TRUE(png) << png.error().message();
  DecodedPng d = decodePng(*png);
  ASSERT_EQ(d.width, 256u);
  ASSERT_EQ(d.height, 256u);
  ASSERT_EQ(d.grey.size(), 256u * 256u);
  EXPECT_EQ(d.grey[0], 255) << "quiet zone";
  EXPECT_EQ(d.grey[255 * 256 + 255], 255);
  size_t dark = 0;
  for (png_byte b : d.grey) dark += b == 0;
  EXPECT_GT(dark, 256u * 256u / 5);
  EXPECT_LT(dark, 256u * 256u * 3 / 4);
}

TEST(MenuConfig, MissingFileReadsAsUnmutedAndWritesAreExact) {
  testing::TempDir dir;
  auto file = dir.path() / "menu.json";
  EXPECT_EQ(readMenuConfig(file), R"({"mute":false})");
  ASSERT_TRUE(writeMute(file, true));
  EXPECT_EQ(*readFile(file), R"({"mute":true})");
  ASSERT_TRUE(writeMute(file, false));
  EXPECT_EQ(readMenuConfig(file), R"({"mute":false})");
  // Whatever is in the file goes to the page unchecked.
  testing::writeText(dir.path(), "menu.json", "{\"mute\": true, \"x\": 1}");
  EXPECT_EQ(readMenuConfig(file), "{\"mute\": true, \"x\": 1}");
}

TEST(MenuConfig, UnwritableDriveKeepsTheOldFile) {
  testing::TempDir dir;
  auto file = dir.path() / "missing-folder" / "menu.json";
  EXPECT_FALSE(writeMute(file, true));
  EXPECT_EQ(readMenuConfig(file), R"({"mute":false})");
}

// A fake clock that counts how often a task has gone to sleep on it, so the test moves
// time only once the task has acted on the last step.
class SteppedClock final : public Clock {
 public:
  WallTime wallNow() const override { return fake.wallNow(); }
  Time now() const override { return fake.now(); }
  using Clock::sleepFor;
  bool sleepFor(std::chrono::nanoseconds d, std::stop_token stop) override {
    ++sleeps;
    return fake.sleepFor(d, stop);
  }
  FakeClock fake;
  std::atomic<int> sleeps = 0;
};

// Moves the clock a second at a time while the check sleeps; returns the seconds of fake
// time until it gave up (at most 120).
int64_t secondsUntilGivenUp(int64_t firstPingOffset, int pingEverySeconds) {
  SteppedClock clock;
  const int64_t start = unixSeconds(clock);
  std::atomic<int64_t> lastPing = start + firstPingOffset;
  std::atomic<bool> done = false;
  std::jthread watcher([&](std::stop_token stop) {
    waitWhilePinged(clock, lastPing, stop);
    done = true;
  });
  int seen = 0;
  while (unixSeconds(clock) - start < 120) {
    EXPECT_TRUE(
        testing::eventually([&] { return done || (clock.sleeps != seen && clock.fake.sleepers() > 0); }));
    if (done) break;
    seen = clock.sleeps;
    clock.fake.advance(std::chrono::seconds(1));
    int64_t elapsed = unixSeconds(clock) - start;
    if (pingEverySeconds > 0 && elapsed % pingEverySeconds == 0) lastPing = unixSeconds(clock);
  }
  watcher.request_stop();
  return unixSeconds(clock) - start;
}

TEST(FallbackWatch, PageThatNeverPingsEndsTheRunAfterAbout31Seconds) {
  EXPECT_EQ(secondsUntilGivenUp(kFirstPingGrace.count(), 0), 31);
}

TEST(FallbackWatch, RegularPingsKeepTheRunAlive) { EXPECT_EQ(secondsUntilGivenUp(0, 5), 120); }

// The first browser that starts shows the page as an app window with the run's profile;
// one that fails to start gives way to the next, and without any the default browser opens
// the page.
TEST(BrowserWindow, FirstBrowserThatStartsGetsTheAppWindowElseTheDefaultBrowser) {
  const std::string url = "http://127.0.0.1:4242/";
  const std::filesystem::path profile = "velmora-menu-x1";
  const std::vector<std::filesystem::path> found = {"edge", "chrome"};
  platform::SimProcesses processes;
  processes.failSpawns(1);
  browserWindow(processes, found, url, profile);
  auto spawned = processes.spawned();
  ASSERT_EQ(spawned.size(), 2u);
  EXPECT_EQ(spawned[1].program, "chrome");
  EXPECT_EQ(spawned[1].args, appWindowArgs(url, profile));
  EXPECT_EQ(spawned[1].args[0], "--app=" + url);
  EXPECT_EQ(spawned[1].args[1], "--user-data-dir=velmora-menu-x1");
  EXPECT_TRUE(spawned[1].detached);

  platform::SimProcesses none;
  browserWindow(none, {}, url, profile);
  ASSERT_EQ(none.spawned().size(), 1u);
  EXPECT_EQ(none.spawned()[0].program, platform::defaultBrowserOpen(url).program);
  EXPECT_EQ(none.spawned()[0].args, platform::defaultBrowserOpen(url).args);
}

}  // namespace
}  // namespace velmora::menu
