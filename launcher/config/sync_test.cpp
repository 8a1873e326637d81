#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "launcher/config/config.h"
#include "platform/sim/sim_link_scheme.h"
#include "tests/support/config_install.h"
#include "tests/support/log_capture.h"

namespace velmora::config {
namespace {
namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::readText;
using testing::snapshot;
using testing::TestInstall;
using ::testing::UnorderedElementsAre;
using velmora::testing::LogCapture;

TEST(SyncConfig, FirstRunWritesEverythingAndSecondRunChangesNothing) {
  TestInstall install;
  install.writeComplete();
  ConfigChanges firstRun;
  SyncContext ctx{install.folders, {}, {}, {}, &firstRun};
  {
    LogCapture log;
    EXPECT_TRUE(syncConfig(ctx));
    EXPECT_THAT(log.lines(),
                UnorderedElementsAre("policies turvaline updated", "cfg turvaline updated",
                                     "autoconfig pref turvaline written", "chrome css turvaline updated",
                                     "policies uhilduv updated", "cfg uhilduv updated",
                                     "autoconfig pref uhilduv written", "chrome css uhilduv updated"));
  }
  EXPECT_TRUE(firstRun.changed());
  for (std::string_view p : launcher::kProfiles) {
    EXPECT_TRUE(fs::exists(install.policiesPath(p)));
    EXPECT_EQ(readText(install.folders.browserDir(p) / "librewolf.cfg"),
              std::string(testing::kBrowserCfg) +
                  (p == launcher::kSecure ? testing::kSecureAddition : testing::kCompatAddition));
    EXPECT_EQ(readText(install.folders.browserDir(p) / "defaults/pref/velmora-autoconfig.js"),
              kAutoconfigPref);
    EXPECT_EQ(readText(install.folders.profileDir(p) / "chrome/userChrome.css"), testing::kUserChrome);
  }

  auto before = snapshot(install.tmp.path());
  ConfigChanges secondRun;
  ctx.changes = &secondRun;
  LogCapture log;
  EXPECT_FALSE(syncConfig(ctx));
  EXPECT_FALSE(secondRun.changed());
  EXPECT_THAT(log.lines(), IsEmpty());
  EXPECT_EQ(snapshot(install.tmp.path()), before);
}

TEST(SyncConfig, EachFaultIsLoggedAndTheRestStillSyncs) {
  TestInstall install;
  install.writeComplete();
  install.writeTemplate("policies.compat.json", "<html>not json</html>");
  fs::remove(install.folders.browserDir(launcher::kCompat) / "librewolf.cfg");
  fs::create_directories(install.folders.browserDir(launcher::kCompat));

  LogCapture log;
  EXPECT_TRUE(syncConfig({install.folders, {}, {}, {}}));
  EXPECT_THAT(log.lines(), Contains("chrome css uhilduv updated"));
  EXPECT_THAT(log.lines(), Contains("policies turvaline updated"));
  auto starts = [lines = log.lines()](const std::string& prefix) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.starts_with(prefix); });
  };
  EXPECT_EQ(starts("policies uhilduv: policies.compat.json: invalid JSON"), 1);
  EXPECT_EQ(starts("cfg uhilduv: open "), 1);
  EXPECT_EQ(starts("autoconfig pref uhilduv: stat "), 1);
  EXPECT_FALSE(fs::exists(install.policiesPath(launcher::kCompat)));
  EXPECT_FALSE(fs::exists(install.folders.browserDir(launcher::kCompat) / "librewolf.cfg"));
  EXPECT_FALSE(fs::exists(install.folders.browserDir(launcher::kCompat) / "defaults"));
}

TEST(SyncConfig, OnlyUserChromeChangedIsNoConfigChange) {
  TestInstall install;
  install.writeComplete();
  SyncContext ctx{install.folders, {}, {}, {}};
  syncConfig(ctx);
  install.writeTemplate("userChrome.css", "#new{}\n");
  ConfigChanges changes;
  ctx.changes = &changes;
  LogCapture log;
  EXPECT_FALSE(syncConfig(ctx));
  EXPECT_FALSE(changes.changed());
  EXPECT_THAT(log.lines(),
              UnorderedElementsAre("chrome css turvaline updated", "chrome css uhilduv updated"));
}

TEST(SyncConfig, BrandsOnlyUnbrandedInstallsWhoseBrowserIsNotRunning) {
  TestInstall install;
  install.writeComplete();
  std::vector<fs::path> applied;
  SyncContext ctx{
      install.folders,
      [](std::string_view profile) { return profile == launcher::kCompat; },  // uhilduv runs
      [](const fs::path&) { return false; },
      [&](const fs::path& dir) -> Status {
        applied.push_back(dir);
        return fail("omni.ja: locked");
      },
  };
  LogCapture log;
  syncConfig(ctx);
  EXPECT_THAT(applied, ElementsAre(install.folders.browserDir(launcher::kSecure)));
  EXPECT_THAT(log.lines(), Contains("branding turvaline: omni.ja: locked"));

  ctx.brandApply = [&](const fs::path& dir) -> Status {
    applied.push_back(dir);
    return {};
  };
  ctx.brandApplied = [&](const fs::path& dir) {
    return dir == install.folders.browserDir(launcher::kCompat);
  };
  ctx.anyLibreWolf = [](std::string_view) { return false; };
  log.clear();
  syncConfig(ctx);
  EXPECT_EQ(applied.size(), 2u);
  EXPECT_THAT(log.lines(), Contains("branding applied: turvaline"));
  EXPECT_THAT(log.lines(), ::testing::Not(Contains(::testing::HasSubstr("uhilduv: branding"))));
}

TEST(SyncConfig, MissingBrandingHooksSkipBrandingSilently) {
  TestInstall install;
  install.writeComplete();
  SyncContext ctx{install.folders,
                  [](std::string_view) { return false; },
                  {},
                  [](const fs::path&) -> Status { return fail("must not run"); }};
  LogCapture log;
  syncConfig(ctx);
  EXPECT_THAT(log.lines(), ::testing::Not(Contains(::testing::HasSubstr("branding"))));
}

TEST(SyncMaintenance, ExitCodeTellsWhetherBothPoliciesAreResolved) {
  struct Case {
    const char* name;
    bool breakCompatTemplate;
    const char* stalePolicies;  // left in the compat install before the run
    int code;
    std::vector<std::string> tail;
  };
  const Case cases[] = {
      {"complete install", false, nullptr, 0, {}},
      {"compat template broken, no policies yet", true, nullptr, 1, {"sync uhilduv: policies not resolved"}},
      {"compat template broken, stale file with placeholder",
       true,
       R"({"policies":{"u":"__TASSIRO_APP_URL__"}})",
       1,
       {"sync uhilduv: policies not resolved"}},
      {"compat template broken, earlier resolved file kept", true, R"({"policies":{}})", 0, {}},
  };
  for (const Case& c : cases) {
    TestInstall install;
    install.writeComplete();
    if (c.breakCompatTemplate) install.writeTemplate("policies.compat.json", "{");
    if (c.stalePolicies != nullptr) {
      velmora::testing::writeText(install.policiesPath(launcher::kCompat).parent_path(), "policies.json",
                                  c.stalePolicies);
    }
    LogCapture log;
    EXPECT_EQ(runSyncMaintenance({install.folders, {}, {}, {}}), c.code) << c.name;
    std::vector<std::string> tail;
    for (const std::string& l : log.lines()) {
      if (l.starts_with("sync ")) tail.push_back(l);
    }
    EXPECT_EQ(tail, c.tail) << c.name;
  }
}

TEST(SyncMaintenance, FailsAtTheFirstUnresolvedProfile) {
  TestInstall install;  // no templates, no installs
  LogCapture log;
  EXPECT_EQ(runSyncMaintenance({install.folders, {}, {}, {}}), 1);
  EXPECT_THAT(log.lines(), Contains("sync turvaline: policies not resolved"));
  EXPECT_THAT(log.lines(), ::testing::Not(Contains("sync uhilduv: policies not resolved")));
}

TEST(RegisterProtocol, RegistersTheSchemeUnlessPortable) {
  platform::SimLinkSchemes schemes;
  launcher::Folders folders;
  folders.portableMode = true;
  ASSERT_TRUE(registerProtocol(folders, schemes, "/opt/Velmora/velmora-launcher"));
  EXPECT_THAT(schemes.registered(), IsEmpty());

  folders.portableMode = false;
  ASSERT_TRUE(registerProtocol(folders, schemes, "/opt/Velmora/velmora-launcher"));
  ASSERT_EQ(schemes.registered().size(), 1u);
  EXPECT_EQ(schemes.registered()[0].scheme, "velmora-uhilduv");
  EXPECT_EQ(schemes.registered()[0].name, "Velmora Compatible profile");
  EXPECT_EQ(schemes.registered()[0].executable, "/opt/Velmora/velmora-launcher");

  EXPECT_FALSE(registerProtocol(folders, schemes, ""));
  EXPECT_EQ(schemes.registered().size(), 1u);

  schemes.failWith(Error("mimeapps.list: read-only file system"));
  auto failed = registerProtocol(folders, schemes, "/opt/Velmora/velmora-launcher");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "mimeapps.list: read-only file system");
}

}  // namespace
}  // namespace velmora::config
