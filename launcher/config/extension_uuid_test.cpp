#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/file.h"
#include "base/json.h"
#include "launcher/config/config.h"
#include "tests/support/config_install.h"
#include "tests/support/log_capture.h"

namespace velmora::config {
namespace {
namespace fs = std::filesystem;
using ::testing::Contains;
using testing::readText;
using testing::TestInstall;
using velmora::testing::LogCapture;

constexpr char kOtherLines[] =
    "// Mozilla User Preferences\n"
    "user_pref(\"browser.startup.page\", 1);\n";

std::string uuidsLine(const std::string& map) {
  std::string escaped;
  for (char c : map) {
    if (c == '"' || c == '\\') escaped.push_back('\\');
    escaped.push_back(c);
  }
  return "user_pref(\"extensions.webextensions.uuids\", \"" + escaped + "\");\n";
}

std::string outcome(const Result<bool>& r) {
  if (!r) return "error: " + r.error().message();
  return *r ? "changed" : "unchanged";
}

Json uuidsIn(const std::string& prefs) {
  const std::string head = "user_pref(\"extensions.webextensions.uuids\", \"";
  size_t start = prefs.find(head) + head.size();
  size_t end = prefs.find("\");", start);
  std::string value;
  for (size_t i = start; i < end; ++i) {
    if (prefs[i] == '\\') ++i;
    value.push_back(prefs[i]);
  }
  return *parseJson(value);
}

TEST(ExtensionUuid, MergesOurEntryIntoTheProfilesMapAndKeepsTheRest) {
  struct Case {
    const char* name;
    std::string map;  // the profile's value before the sync
    Json others;      // entries that must survive
  };
  const Case cases[] = {
      {"other extensions only",
       R"({"addon@example.org":"11111111-2222-4333-8444-555555555555"})",
       {{"addon@example.org", "11111111-2222-4333-8444-555555555555"}}},
      {"ours at a random address",
       R"({"start@velmora":"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee","x@y":"u-1"})",
       {{"x@y", "u-1"}}},
      {"an id with a quote and a backslash", R"({"q\"\\@z":"u-2"})", {{"q\"\\@z", "u-2"}}},
      {"empty map", "{}", Json::object()},
  };
  for (const Case& c : cases) {
    TestInstall install;
    fs::path profile = install.folders.profileDir(launcher::kSecure);
    velmora::testing::writeText(profile, "prefs.js",
                                kOtherLines + uuidsLine(c.map) + "user_pref(\"z\", true);\n");

    ASSERT_EQ(outcome(ensureExtensionUuid(profile)), "changed") << c.name;
    std::string after = readText(profile / "prefs.js");
    EXPECT_TRUE(after.starts_with(kOtherLines)) << c.name;
    EXPECT_TRUE(after.ends_with("\");\nuser_pref(\"z\", true);\n")) << c.name;
    Json want = c.others;
    want[std::string(kStartExtensionId)] = kStartExtensionUuid;
    EXPECT_EQ(uuidsIn(after), want) << c.name;

    EXPECT_EQ(outcome(ensureExtensionUuid(profile)), "unchanged") << c.name << ": second run";
    EXPECT_EQ(readText(profile / "prefs.js"), after) << c.name;
  }
}

TEST(ExtensionUuid, LeavesProfilesWithoutAMapToThePolicyDefault) {
  TestInstall install;
  fs::path profile = install.folders.profileDir(launcher::kSecure);
  EXPECT_EQ(outcome(ensureExtensionUuid(profile)), "unchanged");
  EXPECT_FALSE(fs::exists(profile / "prefs.js"));

  velmora::testing::writeText(profile, "prefs.js", kOtherLines);
  EXPECT_EQ(outcome(ensureExtensionUuid(profile)), "unchanged");
  EXPECT_EQ(readText(profile / "prefs.js"), kOtherLines);
}

TEST(ExtensionUuid, BrokenMapIsReportedAndTheFileKept) {
  for (std::string broken : {uuidsLine("{not json"), uuidsLine("[1,2]"),
                             std::string("user_pref(\"extensions.webextensions.uuids\", \"{\\\"a\\\":")}) {
    TestInstall install;
    fs::path profile = install.folders.profileDir(launcher::kSecure);
    std::string text = kOtherLines + broken;
    velmora::testing::writeText(profile, "prefs.js", text);
    auto result = ensureExtensionUuid(profile);
    ASSERT_FALSE(result) << broken;
    EXPECT_THAT(result.error().message(), ::testing::StartsWith("prefs.js: extensions.webextensions.uuids"));
    EXPECT_EQ(readText(profile / "prefs.js"), text);
  }
}

TEST(ExtensionUuid, SyncPinsEachProfileWithoutMarkingTheConfigChanged) {
  TestInstall install;
  install.writeComplete();
  SyncContext ctx{install.folders, {}, {}, {}};
  syncConfig(ctx);
  for (std::string_view p : launcher::kProfiles) {
    velmora::testing::writeText(install.folders.profileDir(p), "prefs.js", uuidsLine(R"({"o@p":"u"})"));
  }
  LogCapture log;
  EXPECT_FALSE(syncConfig(ctx));
  EXPECT_THAT(log.lines(), Contains("extension uuid turvaline pinned"));
  EXPECT_THAT(log.lines(), Contains("extension uuid uhilduv pinned"));
}

// The templates, the shim page and the extension's manifest ship separately; they must name
// the same extension and address as the sync.
TEST(ExtensionUuid, ShippedFilesNameTheSameExtensionAndAddress) {
  const fs::path source = VELMORA_SOURCE_DIR;
  const std::string id(kStartExtensionId);
  for (const char* name : {"policies.secure.json", "policies.compat.json"}) {
    auto text = readFile(source / "demo" / "seaded" / name);
    ASSERT_TRUE(text) << name;
    auto policies = parseJson(*text);
    ASSERT_TRUE(policies) << name;
    const Json& p = (*policies)["policies"];
    EXPECT_EQ(p["ExtensionSettings"][id]["installation_mode"], "force_installed") << name;
    EXPECT_EQ(p["ExtensionSettings"][id]["install_url"], "__TASSIRO_APP_URL__/velmora-start.xpi") << name;
    EXPECT_EQ(p["Homepage"]["URL"], "__TASSIRO_APP_URL__/start.html") << name;
    const Json& pref = p["Preferences"]["extensions.webextensions.uuids"];
    EXPECT_EQ(pref["Status"], "default") << name;
    EXPECT_EQ(*parseJson(pref["Value"].get<std::string>()), (Json{{id, kStartExtensionUuid}})) << name;
  }
  auto manifest = parseJson(*readFile(source / "extension" / "manifest.json"));
  ASSERT_TRUE(manifest);
  EXPECT_EQ((*manifest)["browser_specific_settings"]["gecko"]["id"], id);
  EXPECT_THAT(*readFile(source / "extension" / "shim" / "start.html"),
              ::testing::HasSubstr("moz-extension://" + std::string(kStartExtensionUuid) + "/start.html"));
}

}  // namespace
}  // namespace velmora::config
