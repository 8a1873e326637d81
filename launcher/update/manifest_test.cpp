#include "launcher/update/manifest.h"

#include <gtest/gtest.h>

#include "base/json.h"

namespace velmora::update {
namespace {

const UpdateHosts kHosts{"uuendus.example:8443", "peegel.example"};
const std::string kDigest(64, 'a');

std::string manifestText(const Json& core, int64_t version = 50) {
  return encodeJson(Json{{"name", "Velmora"}, {"version", version}, {"core", core}});
}

Json core(std::string url = "https://uuendus.example:8443/velmora/Velmora-50.exe") {
  return Json{{"url", url}, {"sha256", kDigest}, {"size", 10}};
}

TEST(Manifest, AddressesOutsideTheTwoFoldersAreRefused) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://uuendus.example:8443/velmora/a.exe", true},
      {"https://peegel.example/velmora/sub/a.exe?x=1", true},
      {"http://uuendus.example:8443/velmora/a.exe", false},
      {"https://uuendus.example/velmora/a.exe", false},  // another port
      {"https://uuendus.example:8443/other/a.exe", false},
      {"https://uuendus.example:8443/velmora", false},
      {"https://uuendus.example:8443@evil.example/velmora/a.exe", false},
      {"https://peegel.example.evil/velmora/a.exe", false},
      {"https://peegel.example/velmora/../a.exe", false},
      {"https://peegel.example/velmora/x?..", false},
      {"https://peegel.example/velmora/%2E%2e/a.exe", false},
      {"https://peegel.example/velmora/..%5ca.exe", false},
      {"https://peegel.example/velmora/a\\..\\b.exe", false},
      {"HTTPS://peegel.example/velmora/a.exe", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(allowedPkg(c.url, kHosts), c.allowed) << c.url;
  EXPECT_FALSE(allowedPkg("https:///velmora/a.exe", UpdateHosts{"", ""})) << "an empty host allows nothing";
}

TEST(Manifest, PackageNameIsTheRawLastElementEndingInExe) {
  struct Case {
    const char* url;
    const char* name;  // nullptr: refused
  } cases[] = {
      {"https://h/velmora/Velmora-Setup-50.exe", "Velmora-Setup-50.exe"},
      {"https://h/velmora/a/b/SETUP.EXE?sig=1/2", "SETUP.EXE"},
      {"https://h/velmora/%2e%2e%2fx.exe", "%2e%2e%2fx.exe"},  // never unescaped
      {"https://h/velmora/.exe", ".exe"},
      {"https://h/velmora/setup.zip", nullptr},
      {"https://h/velmora/setup.exe/", nullptr},
      {"https://h/velmora/exe", nullptr},
      {"https://h/velmora/a\\b.exe", nullptr},
      {"https://h/velmora/c:x.exe", nullptr},
      {"https://h/velmora/a\nb.exe", nullptr},
      {"https://h/velmora/setup.exe#frag", nullptr},
  };
  for (const Case& c : cases) {
    auto got = packageName(c.url);
    if (c.name == nullptr) {
      ASSERT_FALSE(got) << c.url;
      EXPECT_EQ(got.error().message(), "bad package name");
    } else {
      ASSERT_TRUE(got) << c.url;
      EXPECT_EQ(*got, c.name);
    }
  }
}

TEST(Manifest, GoodManifestDecodesWithMembersInAnyCase) {
  auto m = decodeManifest(
      R"({"NAME":"Velmora","Version":50,"core":{"URL":"https://peegel.example/velmora/v.exe","sha256":")" +
          std::string(64, 'F') + R"(","size":-1,"parts":["https://peegel.example/velmora/v.1"],"extra":1}})",
      kHosts);
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->version, 50);
  EXPECT_EQ(m->core.url, "https://peegel.example/velmora/v.exe");
  EXPECT_EQ(m->core.size, -1);
  EXPECT_EQ(m->core.parts.size(), 1u);
}

TEST(Manifest, BadManifestsAreRefused) {
  Json parts64 = Json::array();
  for (int i = 0; i < 64; i++) parts64.push_back("https://peegel.example/velmora/p" + std::to_string(i));
  Json parts65 = parts64;
  parts65.push_back("https://peegel.example/velmora/p64");
  Json with64 = core();
  with64["parts"] = parts64;
  Json with65 = core();
  with65["parts"] = parts65;
  Json shortDigest = core();
  shortDigest["sha256"] = std::string(63, 'a');
  Json nonHex = core();
  nonHex["sha256"] = std::string(63, 'a') + "g";
  Json foreignPart = core();
  foreignPart["parts"] = {"https://evil.example/velmora/p"};
  Json numberDigest = core();
  numberDigest["sha256"] = 5;

  ASSERT_TRUE(decodeManifest(manifestText(with64), kHosts)) << "64 parts are allowed";
  struct Case {
    std::string body;
    std::string error;
  } cases[] = {
      {manifestText(core(), 0), "manifest: invalid"},
      {manifestText(core(), -3), "manifest: invalid"},
      {manifestText(with65), "manifest: invalid"},
      {manifestText(shortDigest), "manifest: invalid"},
      {manifestText(nonHex), "manifest: invalid"},
      {manifestText(foreignPart), "manifest: invalid"},
      {manifestText(core("https://evil.example/velmora/x.exe")), "manifest: invalid"},
      {manifestText(core("https://uuendus.example:8443/velmora/../x.exe")), "manifest: invalid"},
      {manifestText(numberDigest), "manifest: \"sha256\" is not a string"},
      {R"({"version":"50"})", "manifest: \"version\" is not an integer"},
      {R"({"version":50.5})", "manifest: \"version\" is not an integer"},
      {R"({"version":18446744073709551615})", "manifest: \"version\" is out of range"},
      {R"({"version":99999999999999999999})", "manifest: \"version\" is not an integer"},
      {R"({"version":50,"core":[]})", "manifest: \"core\" is not an object"},
      {R"({"version":50,"core":{"parts":"x"}})", "manifest: \"parts\" is not a list"},
      {"[]", "manifest: not an object"},
      {"{\"version\": 50", "manifest: invalid JSON"},
      {"", "manifest: invalid JSON"},
      {std::string(kManifestLimit + 1, ' '), "manifest: larger than 65536 bytes"},
  };
  for (const Case& c : cases) {
    auto m = decodeManifest(c.body, kHosts);
    ASSERT_FALSE(m) << c.body.substr(0, 200);
    EXPECT_EQ(m.error().message(), c.error) << c.body.substr(0, 200);
  }
}

}  // namespace
}  // namespace velmora::update
