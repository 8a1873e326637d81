#include <gtest/gtest.h>

#include "base/json.h"
#include "base/strings.h"
#include "launcher/config/config.h"
#include "tests/support/config_install.h"
#include "tests/support/os_helpers.h"

namespace velmora::config {
namespace {
namespace fs = std::filesystem;
using testing::readText;
using testing::TestInstall;

TEST(DropProxyPolicy, WithoutProxyTheTextStaysByteForByte) {
  const std::string text = "{ \"policies\" : {\"b\":1,   \"a\": 2.50 }, \"z\": [] }";
  auto out = dropProxyPolicy(text);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(*out, text);
}

TEST(DropProxyPolicy, ProxyRemovedAndReencodedSortedWithTwoBlankIndent) {
  auto out =
      dropProxyPolicy(R"({"z":1,"policies":{"Proxy":{"Mode":"system"},"b":{"y":true,"x":null},"a":[1,2]}})");
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(*out,
            "{\n"
            "  \"policies\": {\n"
            "    \"a\": [\n"
            "      1,\n"
            "      2\n"
            "    ],\n"
            "    \"b\": {\n"
            "      \"x\": null,\n"
            "      \"y\": true\n"
            "    }\n"
            "  },\n"
            "  \"z\": 1\n"
            "}\n");
}

// Re-encoding must not alter what the browser reads: integers exactly, other numbers as the
// same double, strings as the same text.
TEST(DropProxyPolicy, ReencodingKeepsNumbersAndStrings) {
  struct Case {
    const char* value;    // as written in the template
    const char* encoded;  // as it comes out
  };
  const Case cases[] = {
      {"0", "0"},
      {"-42", "-42"},
      {"9007199254740993", "9007199254740993"},  // beyond a double's exact integers
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"0.1", "0.1"},
      {"2.50", "2.5"},
      {"1e-7", "1e-07"},
      {"1E3", "1000.0"},
      {R"("plain")", R"("plain")"},
      {R"("\u00e9\u20ac")", "\"\xc3\xa9\xe2\x82\xac\""},
      {"\"\xf0\x9f\x98\x80\"", "\"\xf0\x9f\x98\x80\""},
      {R"("a\"b\\c\nd\te\/f")", R"("a\"b\\c\nd\te/f")"},
      {R"("<script>&amp;")", R"("<script>&amp;")"},
      {R"("\u0001")", R"("\u0001")"},
  };
  for (const Case& c : cases) {
    std::string text = std::string(R"({"policies":{"Proxy":{},"V":)") + c.value + "}}";
    auto out = dropProxyPolicy(text);
    ASSERT_TRUE(out) << c.value << ": " << out.error().message();
    EXPECT_NE(out->find(std::string("\"V\": ") + c.encoded + "\n"), std::string::npos) << c.value << "\n"
                                                                                       << *out;
    auto before = parseJson(text);
    auto after = parseJson(*out);
    ASSERT_TRUE(before && after);
    EXPECT_EQ((*before)["policies"]["V"], (*after)["policies"]["V"]) << c.value;
  }
}

TEST(DropProxyPolicy, OnlyTheExactMemberNameIsDropped) {
  auto out = dropProxyPolicy(R"({"policies":{"Proxy":1,"proxy":2}})");
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "{\n  \"policies\": {\n    \"proxy\": 2\n  }\n}\n");
}

TEST(DropProxyPolicy, MalformedTemplatesAreErrors) {
  const char* cases[] = {
      "",
      "not json",
      "[1,2]",
      "{}",
      R"({"Policies":{}})",
      R"({"policies":[]})",
      R"({"policies":null})",
      R"({"policies":"{}"})",
      R"({"policies":{"Proxy":1})",
      R"({"policies":{}} trailing)",
      "{\"policies\":{\"a\":\"\xff\"}}",
  };
  for (const char* text : cases) EXPECT_FALSE(dropProxyPolicy(text)) << text;
}

TEST(SyncPolicies, PlaceholderFilledEverywhereAndFileWrittenOnce) {
  TestInstall install;
  install.writeComplete();
  fs::path browser = install.folders.browserDir(launcher::kCompat);
  auto changed = syncPolicies(install.folders.installDir, "policies.compat.json", browser);
  ASSERT_TRUE(changed) << changed.error().message();
  EXPECT_TRUE(*changed);
  std::string url = fileURL(install.folders.installDir);
  ASSERT_NE(url.find("Velmora%20Install"), std::string::npos);
  // No Proxy policy: the template byte for byte, only the placeholder replaced.
  EXPECT_EQ(readText(install.policiesPath(launcher::kCompat)),
            replaceAll(testing::kCompatPolicies, kAppUrlPlaceholder, url));
  EXPECT_EQ(velmora::testing::modeOf(install.policiesPath(launcher::kCompat)),
            velmora::testing::expectedMode(fs::perms(0644)));

  auto again = syncPolicies(install.folders.installDir, "policies.compat.json", browser);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
}

TEST(SyncPolicies, SecureTemplateLosesItsProxy) {
  TestInstall install;
  install.writeComplete();
  ConfigChanges changes;
  ASSERT_TRUE(syncPolicies(install.folders, launcher::kSecure, changes));
  auto written = parseJson(readText(install.policiesPath(launcher::kSecure)));
  ASSERT_TRUE(written);
  EXPECT_FALSE((*written)["policies"].contains("Proxy"));
  EXPECT_EQ((*written)["policies"]["Homepage"]["URL"],
            fileURL(install.folders.installDir) + "/start/index.html");
  EXPECT_TRUE(changes.changed());

  ConfigChanges unchanged;
  ASSERT_TRUE(syncPolicies(install.folders, launcher::kSecure, unchanged));
  EXPECT_FALSE(unchanged.changed()) << "the same policies again are no change";
}

TEST(SyncPolicies, BrokenOrMissingTemplateKeepsThePreviousFile) {
  TestInstall install;
  fs::path browser = install.folders.browserDir(launcher::kSecure);
  fs::path target = velmora::testing::writeText(browser / "distribution", "policies.json", "previous");

  auto missing = syncPolicies(install.folders.installDir, "policies.secure.json", browser);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::kNotFound);

  install.writeTemplate("policies.secure.json", "{\"policies\": {\"Proxy\": ");
  auto broken = syncPolicies(install.folders.installDir, "policies.secure.json", browser);
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().message().find("policies.secure.json"), std::string::npos)
      << broken.error().message();

  EXPECT_EQ(readText(target), "previous");
  for (const auto& e : fs::directory_iterator(target.parent_path())) {
    EXPECT_EQ(e.path().filename(), "policies.json") << "no temporary file left behind";
  }
}

}  // namespace
}  // namespace velmora::config
