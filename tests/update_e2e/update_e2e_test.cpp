// The updater and the update script in the real launcher binary, against a loopback HTTPS
// update host and stand-in scripts.

#include <gtest/gtest.h>

#include <thread>

#include "base/crypto.h"
#include "base/file.h"
#include "base/http_client.h"
#include "base/path.h"
#include "platform/system.h"
#include "tests/browser_integration/browser_install.h"
#include "tests/support/eventually.h"
#include "tests/support/launcher_install.h"
#include "tests/support/ports.h"
#include "tests/support/processes.h"
#include "tests/support/update_host/update_host.h"

namespace velmora {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::LauncherInstall;

using velmora::testing::eventually;

// A running launcher, ended with SIGTERM at the end.
struct Running {
  // Starts the launcher and returns once its log says the tray is ready, so a test can make
  // requests straight away. The checks are EXPECT because gtest's ASSERT macros cannot be used in
  // a constructor; after a failed spawn child stays null and the test body still runs.
  Running(LauncherInstall& install, std::vector<std::string> args, std::vector<std::string> extraEnv = {}) {
    platform::SpawnOptions o;
    o.program = install.installDir() / platform::exeName("velmora-launcher");
    o.args = std::move(args);
    o.env = install.environment();
    // o.env was filled from the install on the line before, so extraEnv adds to that environment
    // and does not replace it.
    o.env->insert(o.env->end(), extraEnv.begin(), extraEnv.end());
    o.discardOutput = true;
    auto c = install.processes().spawn(o);
    EXPECT_TRUE(c);
    if (c) child = std::move(*c);
    EXPECT_TRUE(install.waitForLog("step tray: ready", 10s)) << install.log();
  }
  // Each test declares its LauncherInstall before its Running, so this destructor runs first and
  // the launcher is ended while the install still exists.
  ~Running() { testing::endLauncher(child.get()); }
  std::unique_ptr<platform::Child> child;
};

TEST(UpdateEndToEnd, NewerPackageIsDownloadedVerifiedAndStartedOnceTheBrowserCloses) {
  testing::UpdateHost host;
  // Picked before the launcher starts, because the port goes into its configuration and is also
  // where the test polls.
  uint16_t port = testing::freeLoopbackPort();
  LauncherInstall install(false, Json{{"statusAddr", "127.0.0.1:" + std::to_string(port)},
                                      {"updateHost", host.host()},
                                      {"caFile", pathToUtf8(host.caFile())}});
  fs::path installed = install.root() / "installed";
  // The package is a shell script that writes its own arguments to the file installed. That file
  // therefore shows both that the package ran and how: started with /S, it holds "/S\n".
  std::string package = "#!/bin/sh\necho \"$@\" > '" + pathToUtf8(installed) + "'\n";
  host.set("/velmora/Velmora-50.exe", {200, package});
  // The hash and size come from the same string that is served as the package, so the manifest
  // matches the download.
  host.set("/velmora/latest.json", {200, encodeJson(Json{{"version", 50},
                                                         {"core",
                                                          {{"url", host.url("/velmora/Velmora-50.exe")},
                                                           {"sha256", crypto::sha256Hex(package)},
                                                           {"size", package.size()}}}})});

  // A Compatible browser that runs until the test ends it.
  fs::path lw = install.installDir() / "uhilduv" / "LibreWolf";
  fs::create_directories(lw);
  fs::copy_file(testing::binDir() / "fake-browser", lw / "librewolf");
  fs::path profile = install.dataDir() / "profiles" / "uhilduv";
  fs::create_directories(profile);
  platform::SpawnOptions b;
  b.program = lw / "librewolf";
  b.args = {"-profile", pathToUtf8(profile)};
  b.discardOutput = true;
  auto browser = install.processes().spawn(b);
  ASSERT_TRUE(browser);

  Running launcher(install, {"uuenda"});
  // Sends one request to the status port. A failed request, a status other than 200 or an
  // unparsable body all give Json{}, so the polls below simply try again until their time is up.
  auto update = [&](const std::string& query) {
    HttpRequest r;
    r.url = "http://127.0.0.1:" + std::to_string(port) + "/update" + query;
    r.headers = {{"X-Tassiro", "1"}};
    r.timeout = 5s;
    auto resp = httpFetch(r);
    return resp && resp->status == 200 ? parseJson(resp->body).value_or(Json{}) : Json{};
  };
  // The steps build on each other: wait until the route answers, force a check, wait for
  // "available", then ask for the download and wait for "ready".
  ASSERT_TRUE(eventually([&] { return update("").contains("current"); }, 5s)) << install.log();
  update("?force=1");
  ASSERT_TRUE(eventually([&] { return update("")["state"] == "available"; }, 5s)) << install.log();
  EXPECT_EQ(update("")["latest"], 50);
  update("?go=1");
  ASSERT_TRUE(eventually([&] { return update("")["state"] == "ready"; }, 5s)) << install.log();
  EXPECT_EQ(readFile(install.dataDir() / "updates" / "Velmora-50.exe").value_or(""), package);

  // That something does not happen can only be seen by waiting: the package is ready, and the
  // launcher gets a second in which it could start it too early.
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(fs::exists(installed)) << "the installer waits while a browser runs";
  (void)testing::askToEnd((*browser)->pid());
  (*browser)->wait();
  // Taken after wait() returns, so the time is measured from the browser's exit and not from the
  // request to close.
  auto closed = std::chrono::steady_clock::now();
  ASSERT_TRUE(eventually([&] { return readFile(installed).value_or("") == "/S\n"; }, 8s)) << install.log();
  // The poll above allows 8 s but the limit is 5.5 s: an install after 6 s fails here, with the
  // content check already passed.
  EXPECT_LE(std::chrono::steady_clock::now() - closed, 5500ms);
  EXPECT_NE(install.log().find("update: running Velmora-50.exe /S"), std::string::npos);
}

TEST(UpdateEndToEnd, PortableLauncherHasNoUpdateRoute) {
  uint16_t port = testing::freeLoopbackPort();
  LauncherInstall install(true, Json{{"statusAddr", "127.0.0.1:" + std::to_string(port)}});
  // The script would leave calls.log if it ran at all, so the missing file at the end shows that
  // it was not called.
  testing::writeText(install.installDir(), "Uuenda.sh", "echo \"$*\" >> \"$(dirname \"$0\")/calls.log\"\n");
  Running launcher(install, {"uhilduv"});
  HttpRequest r;
  r.url = "http://127.0.0.1:" + std::to_string(port) + "/update";
  r.headers = {{"X-Tassiro", "1"}};
  r.timeout = 5s;
  std::optional<HttpResponse> resp;
  // Takes any response, the expected 404 included, so this waits only for the server to listen.
  // ASSERT ends the test before resp is dereferenced if nothing answered.
  ASSERT_TRUE(eventually(
      [&] {
        auto got = httpFetch(r);
        if (got) resp = *got;
        return got.has_value();
      },
      5s));
  EXPECT_EQ(resp->status, 404);
  EXPECT_FALSE(fs::exists(install.installDir() / "calls.log"))
      << "no pending update is applied in portable mode";
}

// The stand-in script notes its runs and, when it installs, leaves a notice.
TEST(UpdateEndToEnd, TrayItemAndUuendaRunTheScriptAndShowItsBalloons) {
  LauncherInstall install;
  // Each run logs its arguments and TASSIRO_KAIVITAJA. The notice starts with a UTF-8 byte order
  // mark and ends in a newline, neither of which may reach the balloon text. The final exit 0 is
  // needed because the test for -Rakenda would otherwise leave status 1 on other calls.
  testing::writeText(
      install.installDir(), "Uuenda.sh",
      "cd \"$(dirname \"$0\")\"\n"
      "echo \"$* $TASSIRO_KAIVITAJA\" >> calls.log\n"
      "[ \"$1\" = -Rakenda ] && printf '\\357\\273\\277Browser updated to 130\\n' > \"$NOTICE\"\n"
      "exit 0\n");
  std::string notice = pathToUtf8(install.dataDir() / "teade.txt");
  Running launcher(install, {"uuenda"}, {"NOTICE=" + notice, "VELMORA_TRAY_MENU_PICK=3"});
  auto calls = [&] { return readFile(install.installDir() / "calls.log").value_or(""); };
  // Counts over the whole log, so the expected numbers are running totals. The quotes around the
  // text make it match only a balloon with exactly this text.
  auto balloons = [&](const std::string& text) {
    std::string log = install.log();
    int n = 0;
    std::string line = "tray: balloon \"Velmora\": \"" + text + "\"";
    for (size_t at = 0; (at = log.find(line, at)) != std::string::npos; at++) n++;
    return n;
  };
  // At start the pending update is applied and its notice shown once; then the first
  // request, "uuenda", checks, installs and shows the next notice.
  ASSERT_TRUE(eventually([&] { return balloons("Browser updated to 130") == 2; }, 10s)) << install.log();
  EXPECT_EQ(calls(), "-Rakenda 1\n-Kontrolli -Joud 1\n-Rakenda 1\n");
  // One, against two notices: the run at start shows no checking balloon.
  EXPECT_EQ(balloons("Checking for updates\xE2\x80\xA6"), 1);

  // The tray's item.
  (void)testing::clickTrayIcon(launcher.child->pid());
  // A click that had no effect shows up here, as the third notice would never come.
  ASSERT_TRUE(eventually([&] { return balloons("Browser updated to 130") == 3; }, 10s)) << install.log();
  EXPECT_NE(install.log().find("3 \"Check for Updates Now\", 4"), std::string::npos) << "the item is enabled";
  EXPECT_EQ(balloons("Checking for updates\xE2\x80\xA6"), 2);

  // A second launch hands "uuenda" over.
  EXPECT_EQ(install.run({"uuenda"}, 10s), 0);
  ASSERT_TRUE(eventually([&] { return balloons("Browser updated to 130") == 4; }, 10s)) << install.log();
  // One line from the start and two from each of three requests, a check and an install, make
  // seven.
  EXPECT_EQ(calls(),
            "-Rakenda 1\n-Kontrolli -Joud 1\n-Rakenda 1\n-Kontrolli -Joud 1\n-Rakenda 1\n"
            "-Kontrolli -Joud 1\n-Rakenda 1\n");
  // Every -Rakenda writes the notice again, so it must have been removed after the fourth one too.
  EXPECT_FALSE(fs::exists(notice));
  EXPECT_EQ(install.log().find("not available"), std::string::npos);
}

// "-Rakenda" replaces the browser's files: a browser asked for meanwhile starts after it.
TEST(UpdateEndToEnd, BrowserAskedForDuringTheInstallStartsAfterIt) {
  LauncherInstall install;
  fs::path lw = install.installDir() / "uhilduv" / "LibreWolf";
  fs::create_directories(lw);
  fs::copy_file(testing::binDir() / "fake-browser", lw / "librewolf");
  // Blocks only while hold exists, so the first run passes straight through. The loop gives up
  // after 1000 sleeps of 0.01 s, about 10 s, so the script ends even if go never appears.
  testing::writeText(install.installDir(), "Uuenda.sh",
                     "cd \"$(dirname \"$0\")\"\n"
                     "if [ \"$1\" = -Rakenda ] && [ -e hold ]; then\n"
                     "  touch started; i=0\n"
                     "  while [ ! -e go ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done\n"
                     "fi\n");
  Running launcher(install, {"uuenda"});
  // The first "uuenda" has to finish before hold is created, or its own -Rakenda could be the one
  // that blocks.
  ASSERT_TRUE(install.waitForLog("Check complete. Details are in update.log.", 10s)) << install.log();
  testing::writeText(install.installDir(), "hold", "");
  EXPECT_EQ(install.run({"uuenda"}, 10s), 0);
  ASSERT_TRUE(eventually([&] { return fs::exists(install.installDir() / "started"); }, 10s)) << install.log();
  // Returns 0 while the install is still blocked: the request is accepted now and the browser
  // comes later.
  EXPECT_EQ(install.run({"uhilduv"}, 10s), 0);
  fs::path starts = install.dataDir() / "profiles" / "uhilduv" / "fake-browser.jsonl";
  // Time for a browser to start wrongly; its start would show as the fake-browser.jsonl file.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(fs::exists(starts)) << "no browser starts from a half-replaced install";
  testing::writeText(install.installDir(), "go", "");
  EXPECT_TRUE(eventually([&] { return fs::exists(starts); }, 10s)) << install.log();
  testing::endInstallProcesses(install);
}

}  // namespace
}  // namespace velmora
