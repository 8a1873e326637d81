// The menu program over real HTTP, run from a fixture drive folder with fake programs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "base/file.h"
#include "base/path.h"
#include "tests/menu/menu_fixture.h"
#include "tests/support/eventually.h"
#include "tests/support/test_server.h"

namespace velmora::menu::testing {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Width and height from a PNG's header.
std::pair<uint32_t, uint32_t> pngSize(const std::string& png) {
  // Eight signature bytes, four of length and four of chunk type come before the width at 16 and
  // the height at 20, so 24 bytes are needed. Anything else gives 0 by 0, which matches no
  // expected size.
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
  // PNG numbers have their high byte first: 00 00 01 00 is 256. The cast to uint8_t comes first
  // because char may be signed, and a byte from 0x80 up would otherwise fill the upper bits with
  // ones.
  auto be32 = [&](size_t at) {
    return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
           (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
  };
  return {be32(16), be32(20)};
}

class MenuRoutes : public ::testing::Test {
 protected:
  // Called by each test itself, so that the drive can be prepared first. An ASSERT in a helper
  // leaves only the helper: after a failed start the test goes on, with the menu's log in the
  // message.
  void startMenu() { ASSERT_TRUE(drive.start()) << *readFile(drive.root() / "menu.log"); }
  MenuDrive drive;
};

TEST_F(MenuRoutes, OpensItsPageInAnAppWindowWithAFreshProfile) {
  startMenu();
  std::vector<std::string> args = drive.browserArgs();
  // Fatal, because the lines below index into the list: address, profile folder and five fixed
  // switches.
  ASSERT_EQ(args.size(), 7u);
  EXPECT_EQ(args[0], "--app=http://127.0.0.1:" + std::to_string(drive.port()) + "/?k=" + drive.key());
  EXPECT_EQ(drive.key().size(), 32u);
  EXPECT_EQ(drive.key().find_first_not_of("0123456789abcdef"), std::string::npos);
  ASSERT_TRUE(args[1].starts_with("--user-data-dir=" + pathToUtf8(drive.tmp() / "velmora-menu-")));
  // "--user-data-dir=" is 16 characters long; the rest is the folder, which must exist by the time
  // the browser starts.
  EXPECT_TRUE(fs::is_directory(args[1].substr(16)));
  EXPECT_EQ(
      std::vector<std::string>(args.begin() + 2, args.end()),
      (std::vector<std::string>{"--window-size=960,460", "--autoplay-policy=no-user-gesture-required",
                                "--no-first-run", "--no-default-browser-check", "--disable-extensions"}));
}

TEST_F(MenuRoutes, ServesThePageForAnyPathAndItsImages) {
  startMenu();
  for (const char* path : {"/", "/anything", "/api/nothing-here"}) {
    HttpResponse r = drive.fetch("GET", path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.header("content-type"), "text/html; charset=utf-8") << path;
    EXPECT_EQ(r.header("cache-control"), "no-store") << path;
    EXPECT_NE(r.body.find("<title>Velmora</title>"), std::string::npos) << path;
    EXPECT_NE(r.body.find(">veskar.example<"), std::string::npos) << "the web address's host is shown";
  }
  struct Image {
    const char* path;
    uint32_t size;
  } images[] = {{"/qv.png", 192}, {"/logo.png", 256}, {"/qr.png", 256}};
  for (const Image& image : images) {
    // Sent without the key: an image element in a page cannot add a request header, so the images
    // have to load without one.
    HttpResponse r = drive.fetch("GET", image.path, false);
    EXPECT_EQ(r.status, 200) << image.path;
    EXPECT_EQ(r.header("content-type"), "image/png") << image.path;
    EXPECT_EQ(pngSize(r.body), std::make_pair(image.size, image.size)) << image.path;
  }
}

TEST_F(MenuRoutes, ForeignCallersAreRefused) {
  startMenu();
  // The cases with withKey set send the right key and are wrong only in Host or Origin, so the key
  // does not make up for either. /ping needs no key, yet a null origin is refused there too.
  struct Case {
    const char* what;
    const char* path;
    bool withKey;
    std::vector<std::pair<std::string, std::string>> headers;
  } cases[] = {
      {"no key", "/api/cfg", false, {}},
      {"wrong key", "/api/cfg?k=x", false, {{"X-Menu-Key", std::string(32, '0')}}},
      {"rebound host name", "/api/cfg", true, {{"Host", "attacker.example:" + std::to_string(drive.port())}}},
      {"rebound host on the page", "/", true, {{"Host", "attacker.example"}}},
      {"foreign page", "/api/cfg", true, {{"Origin", "https://attacker.example"}}},
      {"null origin", "/ping", false, {{"Origin", "null"}}},
  };
  for (const Case& c : cases) {
    HttpResponse r = drive.fetch("GET", c.path, c.withKey, c.headers);
    EXPECT_EQ(r.status, 403) << c.what;
    EXPECT_EQ(r.body, "forbidden\n") << c.what;
  }
  HttpResponse post = drive.fetch("POST", "/api/install", false);
  EXPECT_EQ(post.status, 403);
  EXPECT_FALSE(fs::exists(drive.marks() / "setup"));
  // The other side of the rule: localhost with the right port is accepted as a host, and so is the
  // menu's own origin.
  EXPECT_EQ(
      drive.fetch("GET", "/api/cfg", true, {{"Host", "localhost:" + std::to_string(drive.port())}}).status,
      200);
  EXPECT_EQ(
      drive.fetch("GET", "/api/cfg", true, {{"Origin", "http://127.0.0.1:" + std::to_string(drive.port())}})
          .status,
      200);
}

TEST_F(MenuRoutes, ActionRoutesArePostOnly) {
  startMenu();
  // Each request carries the valid key, so the method is the only reason for the refusal. A plain
  // link or image can cause a GET and must not start anything.
  for (const char* path : {"/api/open", "/api/install", "/api/apk", "/api/adb", "/api/adbstatus"}) {
    HttpResponse r = drive.fetch("GET", path);
    EXPECT_EQ(r.status, 405) << path;
    EXPECT_EQ(r.body, "\n") << path;
  }
  EXPECT_FALSE(fs::exists(drive.marks() / "launcher"));
}

// The menu's server refuses what the launcher's refuses: a header past its limit, a client
// that stalls inside its header, and a transfer coding it cannot read (whose body would
// otherwise be read as the next request).
TEST_F(MenuRoutes, OversizeHeaderIsRefusedWith431) {
  startMenu();
  http::testing::RawClient raw(drive.port());
  // The one field is 1 << 20, or 1048576, bytes long.
  raw.send("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(drive.port()) +
           "\r\nX-Big: " + std::string(1 << 20, 'x') + "\r\n\r\n");
  EXPECT_THAT(raw.readUntil("\r\n"), HasSubstr("HTTP/1.1 431 Request Header Fields Too Large"));
  EXPECT_TRUE(raw.closedByPeer());
}

TEST_F(MenuRoutes, UnknownTransferCodingIsRefusedWith501) {
  startMenu();
  http::testing::RawClient raw(drive.port());
  const std::string host = "Host: 127.0.0.1:" + std::to_string(drive.port()) + "\r\n";
  // The gzip coding hides where the body ends, so the server cannot find the start of a next
  // request. It has to answer and close, without reading the second POST as a request.
  raw.send("POST /api/open HTTP/1.1\r\n" + host + "X-Menu-Key: " + drive.key() +
           "\r\nTransfer-Encoding: gzip\r\n\r\nPOST /api/install HTTP/1.1\r\n" + host + "\r\n");
  EXPECT_THAT(raw.readUntil("\r\n"), HasSubstr("HTTP/1.1 501 Not Implemented"));
  EXPECT_TRUE(raw.closedByPeer());
  EXPECT_FALSE(fs::exists(drive.marks() / "launcher"));
}

TEST_F(MenuRoutes, StalledHeaderIsCutOff) {
  startMenu();
  http::testing::RawClient raw(drive.port());
  // The header is left open in the middle of a field, with no line end, so the server can only
  // wait for more.
  raw.send("GET / HTTP/1.1\r\nHost:");
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(raw.closedByPeer()) << "the connection stays open";
  // The clock starts after the send. The server's own limit has to cut the connection off within 8
  // s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  EXPECT_EQ(drive.fetch("GET", "/ping", false).status, 200) << "the server goes on serving";
}

TEST_F(MenuRoutes, MuteIsWrittenExactlyAndReadBack) {
  startMenu();
  HttpResponse cfg = drive.fetch("GET", "/api/cfg");
  // There is no menu.json yet, so this is the default. The comparison is exact: this reply has no
  // line end, while the one from setmute has.
  EXPECT_EQ(cfg.body, R"({"mute":false})");
  EXPECT_EQ(cfg.header("content-type"), "application/json");
  HttpResponse on = drive.fetch("GET", "/api/setmute?on=1");
  EXPECT_EQ(on.body, "{\"mute\":true}\n");
  EXPECT_EQ(*readFile(drive.setup() / "menu.json"), R"({"mute":true})");
  EXPECT_EQ(drive.fetch("GET", "/api/cfg").body, R"({"mute":true})");
  // Here "yes" counts as off, not as an error, and POST works as well as GET.
  EXPECT_EQ(drive.fetch("POST", "/api/setmute?on=yes").body, "{\"mute\":false}\n");
  EXPECT_EQ(*readFile(drive.setup() / "menu.json"), R"({"mute":false})");
}

TEST_F(MenuRoutes, MuteOnAReadOnlyDriveStillAnswers) {
  // Without the folder, menu.json has nowhere to go, which stands in for a drive that cannot be
  // written.
  fs::remove_all(drive.setup());
  startMenu();
  // The reply repeats what was asked for, while the next line reads what was kept: still false, as
  // nothing was stored.
  EXPECT_EQ(drive.fetch("GET", "/api/setmute?on=1").body, "{\"mute\":true}\n");
  EXPECT_EQ(drive.fetch("GET", "/api/cfg").body, R"({"mute":false})");
}

TEST_F(MenuRoutes, WithoutANativeWindowWindowActionsSaySo) {
  startMenu();
  // The unknown action gets the same reply as the known ones, and "close" does not end the menu,
  // as the check after the loop shows.
  for (const char* a : {"ping", "close", "drag", "bogus"}) {
    HttpResponse r = drive.fetch("POST", std::string("/api/win?a=") + a);
    EXPECT_EQ(r.body, "{\"native\":false}\n") << a;
  }
  EXPECT_TRUE(drive.running());
}

TEST_F(MenuRoutes, OpenStartsTheDriveLauncherInItsFolder) {
  startMenu();
  // The launcher is added only after this first request, so the menu has to look for it at every
  // request and not once at its start.
  EXPECT_EQ(drive.fetch("POST", "/api/open").body, "{\"msg\":\"Velmora not found on this drive\"}\n");
  drive.addLauncher();
  EXPECT_EQ(drive.fetch("POST", "/api/open").body, "{\"msg\":\"Starting Velmora\u2026\"}\n");
  EXPECT_EQ(drive.markText("launcher"), pathToUtf8(drive.drive() / "Velmora"));
}

TEST_F(MenuRoutes, InstallStartsSetupInItsFolder) {
  startMenu();
  EXPECT_EQ(drive.fetch("POST", "/api/install").body, "{\"msg\":\"Setup not found on this drive\"}\n");
  drive.addInstaller();
  EXPECT_EQ(drive.fetch("POST", "/api/install").body, "{\"msg\":\"Setup started\"}\n");
  // Setup runs in its own folder, Velmora/Setup, and not in the drive's top folder.
  EXPECT_EQ(drive.markText("setup"), pathToUtf8(drive.setup()));
}

TEST_F(MenuRoutes, ApkIsCopiedToDownloadsAndReportsThePhone) {
  startMenu();
  HttpResponse missing = drive.fetch("POST", "/api/apk");
  // A failed copy is reported without the adb field that the successful replies carry.
  EXPECT_EQ(missing.body, "{\"msg\":\"Could not copy VESKAR.apk\"}\n");
  EXPECT_FALSE(fs::exists(drive.marks() / "xdg-open")) << "nothing to show";

  drive.addApk();
  EXPECT_EQ(drive.fetch("POST", "/api/apk").body, "{\"msg\":\"Saved to Downloads\",\"adb\":false}\n");
  EXPECT_EQ(*readFile(drive.downloads() / "VESKAR.apk"), *readFile(drive.setup() / "VESKAR.apk"));
  EXPECT_EQ(drive.markText("xdg-open"), pathToUtf8(drive.downloads())) << "the folder is shown";

  drive.addAdb("R58M123ABC\\tdevice");
  // With a ready phone listed, the same copy now reports adb as true.
  EXPECT_EQ(drive.fetch("POST", "/api/apk").body, "{\"msg\":\"Saved to Downloads\",\"adb\":true}\n");
}

TEST_F(MenuRoutes, PhoneInstallNeedsAnAuthorisedPhone) {
  drive.addApk();
  startMenu();
  EXPECT_EQ(drive.fetch("POST", "/api/adb").body, "{\"msg\":\"No phone connected\"}\n") << "no adb anywhere";
  EXPECT_EQ(drive.fetch("POST", "/api/adbstatus").body, "{\"adb\":false}\n");

  // The word after the tab is the phone's state. A phone that has not accepted this computer is
  // listed as unauthorized and must count as not connected.
  drive.addAdb("R58M123ABC\\tunauthorized");
  EXPECT_EQ(drive.fetch("POST", "/api/adbstatus").body, "{\"adb\":false}\n");
  EXPECT_EQ(drive.fetch("POST", "/api/adb").body, "{\"msg\":\"No phone connected\"}\n");
  EXPECT_FALSE(fs::exists(drive.marks() / "adb-install"));

  // The script is written over while the menu runs, so the phone's state has to be asked for again
  // each time.
  drive.addAdb("R58M123ABC\\tdevice");
  EXPECT_EQ(drive.fetch("POST", "/api/adbstatus").body, "{\"adb\":true}\n");
  EXPECT_EQ(drive.fetch("POST", "/api/adb").body, "{\"msg\":\"Installed on phone\"}\n");
  // Read without waiting, because the reply reports the outcome and so comes after adb has
  // finished. The -r lets adb replace an app that is already installed.
  EXPECT_EQ(*readFile(drive.marks() / "adb-install"),
            "install\n-r\n" + pathToUtf8(drive.setup() / "VESKAR.apk") + "\n");

  // The phone is ready, but the install prints a failure and exits with 1, which must reach the
  // page as its own message.
  drive.addAdb("R58M123ABC\\tdevice", false);
  EXPECT_EQ(drive.fetch("POST", "/api/adb").body, "{\"msg\":\"Install on phone failed\"}\n");
}

TEST_F(MenuRoutes, StartSweepsOnlyStaleFoldersOfEarlierRuns) {
  auto aged = [&](const std::string& name, std::chrono::seconds age) {
    // The inner folder is made before the time is set: creating an entry updates the parent's time
    // and would make the folder look new again.
    fs::create_directories(drive.tmp() / name / "Default");
    fs::last_write_time(drive.tmp() / name, fs::file_time_type::clock::now() - age);
    return drive.tmp() / name;
  };
  // Only the first has both the menu's prefix and enough age. The second, 10 s old, might belong
  // to a menu that is still starting, and the third has another program's name.
  fs::path stale = aged("velmora-menu-3f2a9c", std::chrono::minutes(2));
  fs::path young = aged("velmora-menu-7b1d44", std::chrono::seconds(10));
  fs::path foreign = aged("other-tool-1", std::chrono::minutes(2));
  startMenu();
  // The sweep may still be at work when start() returns, so the stale folder is polled for. The
  // two that must stay are checked once it is gone.
  EXPECT_TRUE(velmora::testing::eventually([&] { return !fs::exists(stale); }));
  EXPECT_TRUE(fs::exists(young));
  EXPECT_TRUE(fs::exists(foreign));
}

TEST_F(MenuRoutes, EndsAndRemovesItsFolderWhenThePingsStop) {
  startMenu();
  // The profile path is taken while the menu runs; 16 is again the length of the switch before it.
  fs::path profile = drive.browserArgs()[1].substr(16);
  EXPECT_EQ(drive.fetch("GET", "/ping", false).status, 200);
  EXPECT_TRUE(drive.running());
  // The last ping is now; more than 5 s of silence ends the run.
  ASSERT_TRUE(drive.exitsWithin(std::chrono::seconds(10)));
  // Looked at only after the process has ended, since removing the folder belongs to its shutdown.
  EXPECT_FALSE(fs::exists(profile));
}

}  // namespace
}  // namespace velmora::menu::testing
