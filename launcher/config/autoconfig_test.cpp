#include <gtest/gtest.h>

#include "base/path.h"
#include "launcher/config/config.h"
#include "tests/support/config_install.h"

namespace velmora::config {
namespace {
namespace fs = std::filesystem;
using testing::kSecureAddition;
using testing::readText;
using testing::snapshot;
using testing::TestInstall;

TEST(EnsureCfg, AdditionAppendedOrReplacedFromTheFirstMarker) {
  const std::string add = kSecureAddition;
  struct Case {
    const char* name;
    std::string cfg;
    std::string want;
  };
  const Case cases[] = {
      {"empty file", "", add},
      {"ends with a line feed", "a\nb\n", "a\nb\n" + add},
      {"no final line end", "a\nb", "a\nb\n" + add},
      {"older version with lines below", "keep\n// TASSIRO-LISA v17\nold();\nmore();\n", "keep\n" + add},
      {"older marker mid-line", "keep(); // TASSIRO-LISA v9 old\n", "keep(); " + add},
      {"a differing copy of the current version", "x\n// TASSIRO-LISA v18\nmine();\n",
       "x\n// TASSIRO-LISA v18\nmine();\n"},
      {"cut short by an interrupted write", "x\n// TASSIRO-LISA v18\npref(\"netw", "x\n" + add},
      {"current addition in place", "x\n" + add, "x\n" + add},
  };
  for (const Case& c : cases) {
    TestInstall install;
    install.writeTemplate("lisa.secure.cfg", add);
    fs::path cfg = install.writeCfg(launcher::kSecure, c.cfg);
    auto changed = ensureCfg(install.folders.installDir, "lisa.secure.cfg",
                             install.folders.browserDir(launcher::kSecure));
    ASSERT_TRUE(changed) << c.name << ": " << changed.error().message();
    EXPECT_EQ(*changed, c.want != c.cfg) << c.name;
    EXPECT_EQ(readText(cfg), c.want) << c.name;
  }
}

TEST(EnsureCfg, FaultsWriteNothing) {
  struct Case {
    const char* name;
    const char* addition;  // nullptr: no template
    bool withCfg;
  };
  const Case cases[] = {
      {"install without librewolf.cfg", kSecureAddition, false},
      {"missing template", nullptr, true},
      // It would be appended again at every start.
      {"template without the current marker", "pref(\"a\", 1);\n", true},
      {"template with an older marker", "// TASSIRO-LISA v17\n", true},
  };
  for (const Case& c : cases) {
    TestInstall install;
    if (c.addition != nullptr) install.writeTemplate("lisa.secure.cfg", c.addition);
    fs::path browser = install.folders.browserDir(launcher::kSecure);
    fs::create_directories(browser);
    if (c.withCfg) install.writeCfg(launcher::kSecure, "a");
    auto before = snapshot(install.tmp.path());
    auto changed = ensureCfg(install.folders.installDir, "lisa.secure.cfg", browser);
    EXPECT_FALSE(changed) << c.name;
    EXPECT_EQ(snapshot(install.tmp.path()), before) << c.name;
  }
}

// The addition goes in as a whole new file, so a write cut short leaves the old file exactly
// as it was (an append in place would leave a marker before a partial script). A second name
// for the old file shows which: it keeps the old bytes only when the cfg was replaced.
TEST(EnsureCfg, TheAdditionReplacesTheCfgInsteadOfWritingIntoIt) {
  TestInstall install;
  install.writeTemplate("lisa.secure.cfg", kSecureAddition);
  fs::path cfg = install.writeCfg(launcher::kSecure, "a\n");
  fs::path oldName = cfg.parent_path() / "old-cfg";
  fs::create_hard_link(cfg, oldName);
  auto changed =
      ensureCfg(install.folders.installDir, "lisa.secure.cfg", install.folders.browserDir(launcher::kSecure));
  ASSERT_TRUE(changed) << changed.error().message();
  EXPECT_TRUE(*changed);
  EXPECT_NE(readText(cfg), "a\n");
  EXPECT_EQ(readText(oldName), "a\n");
}

TEST(EnsureAutoconfigPref, WritesTheExactTextOnceBesideTheCfg) {
  TestInstall install;
  fs::path browser = install.folders.browserDir(launcher::kCompat);
  install.writeCfg(launcher::kCompat, "");
  fs::path pref = browser / "defaults" / "pref" / "velmora-autoconfig.js";
  velmora::testing::writeText(pref.parent_path(), pathToUtf8(pref.filename()), "stale");

  auto first = ensureAutoconfigPref(browser);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_TRUE(*first);
  EXPECT_EQ(readText(pref), kAutoconfigPref);
  EXPECT_EQ(readText(pref).size(), 154u);

  auto second = ensureAutoconfigPref(browser);
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);
}

TEST(EnsureAutoconfigPref, InstallWithoutCfgGetsNoPref) {
  TestInstall install;
  fs::path browser = install.folders.browserDir(launcher::kCompat);
  fs::create_directories(browser);
  auto result = ensureAutoconfigPref(browser);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ErrorKind::kNotFound);
  EXPECT_NE(result.error().message().find("librewolf.cfg"), std::string::npos);
  EXPECT_FALSE(fs::exists(browser / "defaults"));
}

TEST(EnsureUserChrome, CopiedByteForByteAndMissingTemplateReported) {
  TestInstall install;
  fs::path profile = install.folders.profileDir(launcher::kSecure);
  auto missing = ensureUserChrome(install.folders.installDir, profile);
  ASSERT_FALSE(missing);
  EXPECT_FALSE(fs::exists(profile));

  const std::string css = std::string("/* \xc3\xa9 */\r\n#a{}\0tail", 18);
  install.writeTemplate("userChrome.css", css);
  auto first = ensureUserChrome(install.folders.installDir, profile);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_TRUE(*first);
  EXPECT_EQ(readText(profile / "chrome" / "userChrome.css"), css);
  auto second = ensureUserChrome(install.folders.installDir, profile);
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);
}

}  // namespace
}  // namespace velmora::config
