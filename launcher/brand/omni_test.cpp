#include "launcher/brand/omni.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <random>

#include "base/path.h"
#include "launcher/brand/omni.h"
#include "launcher/brand/omni_rewrite.h"
#include "launcher/brand/zip_directory.h"
#include "tests/brand_fixtures/files.h"
#include "tests/brand_fixtures/pe_fixtures.h"
#include "tests/brand_fixtures/zip_fixtures.h"
#include "tests/support/temp_dir.h"

namespace velmora::brand {
namespace {
namespace fs = std::filesystem;
using velmora::testing::slurp;
using velmora::testing::spit;
using velmora::testing::ZipEntryToWrite;

struct RuleCase {
  const char* what;
  std::string name;
  std::string content;
  Overlay overlay;
  std::optional<std::string> want;
};

TEST(Rewrite, EachRuleChangesWhatItNamesAndNothingElse) {
  const Settings s;
  const std::string en =
      "about-librewolf = Velmora by VESKAR is built on LibreWolf, a custom version of Firefox "
      "focused on privacy, security and user freedom.";
  const std::string et =
      "about-librewolf = Velmora (VESKAR) p\xC3\xB5hineb LibreWolfil, Firefoxi privaatsusele, "
      "turvalisusele ja kasutaja vabadusele keskendunud versioonil.";
  const RuleCase cases[] = {
      {"branding image from the overlay",
       "chrome/browser/content/branding/about-logo.svg",
       "old",
       {{"about-logo.svg", "new"}},
       "new"},
      {"branding folder without overlay file stops at rule 1",
       "chrome/browser/content/branding/brand.ftl",
       "-brand-short-name = LibreWolf",
       {},
       std::nullopt},
      {"appstrings",
       "chrome/en-US/locale/browser/appstrings.properties",
       "a=LibreWolf, LibreWolf!",
       {},
       "a=Velmora, Velmora!"},
      {"global appstrings without the name",
       "chrome/en-US/locale/global/appstrings.properties",
       "a=Firefox",
       {},
       std::nullopt},
      {"English about dialog",
       "localization/en-US/browser/aboutDialog.ftl",
       "about-librewolf = LibreWolf is a browser\nhelp = Help LibreWolf\n",
       {},
       en + "\nhelp = Help Velmora\n"},
      {"Estonian preferences",
       "localization/et/browser/preferences/preferences.ftl",
       "about-librewolf=LibreWolf\r\nx = LibreWolf",
       {},
       et + "\nx = Velmora"},
      {"German about dialog has no special line",
       "localization/de/browser/aboutDialog.ftl",
       "about-librewolf = LibreWolf ist\nx = LibreWolf\n",
       {},
       "about-librewolf = Velmora ist\nx = Velmora\n"},
      {"about dialog without the name",
       "localization/en-US/browser/aboutDialog.ftl",
       "x = Firefox\n",
       {},
       std::nullopt},
      {"about xhtml",
       "chrome/browser/content/browser/aboutDialog.xhtml",
       "<label id=\"wordmark\">LibreWolf</label><label id=\"wordmark\">LibreWolf</label>"
       "<label is=\"text-link\" href=\"https://librewolf.net\" class=\"x\">librewolf.net</label>"
       "<label href=\"https://librewolf.net/\">https://librewolf.net/</label>",
       {},
       "<label id=\"wordmark\">Velmora</label><label id=\"wordmark\">LibreWolf</label>"
       "<label is=\"text-link\" href=\"https://velmora.ee\" class=\"x\">https://velmora.ee</label>"
       "<label href=\"https://librewolf.net/\">https://librewolf.net/</label>"},
      {"about xhtml from the overlay",
       "chrome/browser/content/browser/aboutDialog.xhtml",
       "x",
       {{"about-dialog.xhtml", "ours"}},
       "ours"},
      {"about css",
       "chrome/browser/content/browser/aboutDialog.css",
       "a{background:url(\"data:image/svg+xml;base64,PHN2Zz4=\")} b{color:#00acff} c{color:#00acff}",
       {},
       "a{background:url(\"chrome://branding/content/about-logo.svg\")} b{color:#ff7a1a} c{color:#ff7a1a}"},
      {"about css from the overlay",
       "chrome/browser/content/browser/aboutDialog.css",
       "x",
       {{"about-dialog.css", "ours"}},
       "ours"},
      {"brand.ftl",
       "localization/en-US/branding/brand.ftl",
       "-brand-shorter-name = LibreWolf\n-brand-short-name =LibreWolf\n-brand-full-name = LibreWolf Browser\n"
       "-vendor-short-name = LibreWolf\ntrademarkInfo = old\n",
       {},
       "-brand-shorter-name = Velmora\n-brand-short-name =Velmora\n-brand-full-name = Velmora\n"
       "-vendor-short-name = LibreWolf\ntrademarkInfo = " +
           s.trademarkNotice + "\n"},
      {"brand.ftl without matches still counts",
       "localization/de/branding/brand.ftl",
       "x = 1\n",
       {},
       "x = 1\n"},
      {"brand.properties",
       "chrome/en-US/locale/branding/brand.properties",
       "brandShortName=LibreWolf\nbrandFullName = LibreWolf\nsyncBrandShortName=LibreWolf "
       "Sync\nvendorShortName=X\n",
       {},
       "brandShortName=Velmora\nbrandFullName =Velmora\nsyncBrandShortName=Velmora "
       "Sync\nvendorShortName=X\n"},
      {"brand.dtd",
       "chrome/en-US/locale/branding/brand.dtd",
       "<!ENTITY brandShortName \"LibreWolf\">\n<!ENTITY  trademarkInfo.part1   \"old\">\n"
       "<!ENTITY vendorShortName \"LibreWolf\">\n",
       {},
       "<!ENTITY brandShortName \"Velmora\">\n<!ENTITY  trademarkInfo.part1   \"" + s.trademarkNotice +
           "\">\n<!ENTITY vendorShortName \"LibreWolf\">\n"},
      {"any other entry", "chrome/browser/content/browser/browser.js", "LibreWolf", {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Rewrite(c.name, c.content, c.overlay, s), c.want) << c.what;
}

TEST(Rewrite, TrademarkNoticeWithBackslashesIsWrittenLiterally) {
  Settings s;
  s.trademarkNotice = R"(a \1 b \\ c)";
  EXPECT_EQ(Rewrite("x/branding/brand.ftl", "trademarkInfo = old", {}, s), "trademarkInfo = a \\1 b \\\\ c");
}

TEST(Rewrite, CandidatesAreTheEntriesTheRulesCanTouch) {
  for (const char* yes : {"chrome/browser/content/branding/icon.png", "x/appstrings.properties",
                          "localization/fr/browser/aboutDialog.ftl", "l/browser/preferences/preferences.ftl",
                          "chrome/browser/content/browser/aboutDialog.js"}) {
    EXPECT_TRUE(isCandidate(yes)) << yes;
  }
  for (const char* no : {"chrome/browser/content/browser/browser.js", "res/preferences.ftl", "a/b.png"}) {
    EXPECT_FALSE(isCandidate(no)) << no;
  }
}

// Every rule's entry, entries no rule changes (stored and deflated, with their own modes)
// and a candidate the rules leave alone.
std::vector<ZipEntryToWrite> browserLikeEntries() {
  return {
      {"chrome/browser/content/browser/browser.js", std::string(5000, 'j'), true, 0100644},
      {"chrome/browser/content/branding/about-logo.png", "old logo", false, 0100600},
      {"chrome/browser/content/branding/vk-existing.svg", "old vk", true},
      {"chrome/en-US/locale/browser/appstrings.properties", "a=LibreWolf\n", true},
      {"chrome/en-US/locale/global/appstrings.properties", "nothing to do here\n", true, 0100640, 0x5000,
       0x5a22},
      {"localization/en-US/browser/aboutDialog.ftl", "about-librewolf = LibreWolf\n", true},
      {"localization/en-US/branding/brand.ftl", "-brand-short-name = LibreWolf\n", true},
      {"chrome/en-US/locale/branding/brand.properties", "brandShortName=LibreWolf\n", true},
      {"chrome/en-US/locale/branding/brand.dtd", "<!ENTITY brandShortName \"LibreWolf\">\n", true},
      {"res/stored.bin", std::string(3000, '\x7f'), false, 0100755},
      {"res/empty-dir/", "", false, 040755},
  };
}

class PatchOmni : public ::testing::TestWithParam<bool> {
 protected:
  fs::path archive(const std::vector<ZipEntryToWrite>& entries) {
    std::string zip = velmora::testing::makeZip(entries);
    if (GetParam()) zip = velmora::testing::optimizedJar(zip);
    const fs::path p = dir_.path() / "browser" / "omni.ja";
    spit(p, zip);
    return p;
  }
  fs::path overlay(const std::map<std::string, std::string>& files) {
    const fs::path p = dir_.path() / "overlay";
    fs::create_directories(p / "sub");
    for (const auto& [name, content] : files) spit(p / name, content);
    return p;
  }
  velmora::testing::TempDir dir_;
  Settings settings_;
};

TEST_P(PatchOmni, RewritesCandidatesCopiesTheRestRawAndAddsOverlayFiles) {
  const auto specs = browserLikeEntries();
  const fs::path path = archive(specs);
  const std::string before = slurp(path);
  const auto old = readZipDirectory(before);
  ASSERT_TRUE(old) << old.error().message();
  const fs::path dir =
      overlay({{"about-logo.png", "new logo"}, {"vk-existing.svg", "new vk"}, {"vk-added.svg", "added"}});

  ASSERT_TRUE(patchOmni(path, dir, settings_)) << "patch";
  EXPECT_FALSE(fs::exists(pathToUtf8(path) + ".brand.tmp"));
  const std::string after = slurp(path);
  auto entries = readZipDirectory(after);
  ASSERT_TRUE(entries) << entries.error().message();
  ASSERT_EQ(entries->size(), specs.size() + 1);
  EXPECT_EQ(entries->back().name, "chrome/browser/content/branding/vk-added.svg");

  const std::set<std::string> rewritten = {"chrome/browser/content/branding/about-logo.png",
                                           "chrome/browser/content/branding/vk-existing.svg",
                                           "chrome/en-US/locale/browser/appstrings.properties",
                                           "localization/en-US/browser/aboutDialog.ftl",
                                           "localization/en-US/branding/brand.ftl",
                                           "chrome/en-US/locale/branding/brand.properties",
                                           "chrome/en-US/locale/branding/brand.dtd"};
  for (size_t i = 0; i < specs.size(); i++) {
    const ZipEntry& was = (*old)[i];
    const ZipEntry& now = (*entries)[i];
    SCOPED_TRACE(was.name);
    ASSERT_EQ(now.name, was.name) << "stored order kept";
    EXPECT_EQ(now.externalAttributes, was.externalAttributes);
    EXPECT_EQ(now.dosTime, was.dosTime);
    EXPECT_EQ(now.dosDate, was.dosDate);
    auto content = readEntry(after, now);  // checks size and CRC-32
    ASSERT_TRUE(content) << content.error().message();
    if (rewritten.contains(was.name)) {
      EXPECT_EQ(now.method, kStored);
      EXPECT_NE(*content, specs[i].content);
    } else {
      EXPECT_EQ(now.method, was.method);
      EXPECT_TRUE(rawData(after, now) == rawData(before, was)) << "compressed bytes copied as they were";
    }
  }
  EXPECT_EQ(readEntry(after, (*entries)[2]).value(), "new vk")
      << "an existing vk- entry is replaced, not added";
  EXPECT_EQ(readEntry(after, entries->back()).value(), "added");

  // Standard readers accept the result.
  if (velmora::testing::haveTool("unzip")) {
    auto test = velmora::testing::runCommand("unzip -tq '" + pathToUtf8(path) + "'");
    EXPECT_EQ(test.status, 0) << test.output;
  }
  int error = 0;
  zip_t* z = zip_open(pathToUtf8(path).c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  ASSERT_NE(z, nullptr) << "libzip error " << error;
  EXPECT_EQ(zip_get_num_entries(z, 0), static_cast<zip_int64_t>(specs.size() + 1));
  zip_close(z);
}

TEST_P(PatchOmni, EntriesLargerThanTheWriteBufferAreCopiedWhole) {
  std::mt19937 random(7);
  std::string noise(3 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const fs::path path =
      archive({{"a/noise.bin", noise, true},
               {"b/noise.bin", noise, false},
               {"localization/en-US/branding/brand.ftl", "-brand-short-name = LibreWolf\n"}});
  ASSERT_TRUE(patchOmni(path, std::nullopt, settings_));
  const std::string after = slurp(path);
  auto entries = readZipDirectory(after);
  ASSERT_TRUE(entries) << entries.error().message();
  ASSERT_EQ(entries->size(), 3u);
  for (int i = 0; i < 2; i++) EXPECT_TRUE(readEntry(after, (*entries)[i]).value() == noise);
  if (velmora::testing::haveTool("unzip")) {
    EXPECT_EQ(velmora::testing::runCommand("unzip -tq '" + pathToUtf8(path) + "'").status, 0);
  }
}

TEST_P(PatchOmni, ArchiveWithoutCandidatesStaysAsItWasWithoutOverlay) {
  const fs::path path = archive({{"a.js", "LibreWolf"}, {"b/c.css", "x", false}});
  const std::string before = slurp(path);
  EXPECT_TRUE(patchOmni(path, std::nullopt, settings_));
  EXPECT_TRUE(slurp(path) == before);
  EXPECT_FALSE(fs::exists(pathToUtf8(path) + ".brand.tmp"));
}

TEST_P(PatchOmni, OverlayWithoutNewFilesOnAnArchiveWithNothingToBrandFails) {
  const fs::path path = archive({{"a.js", "LibreWolf"}});
  const std::string before = slurp(path);
  auto s = patchOmni(path, overlay({{"about-logo.png", "logo"}}), settings_);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), kNothingBranded);
  EXPECT_TRUE(slurp(path) == before);
  EXPECT_FALSE(fs::exists(pathToUtf8(path) + ".brand.tmp"));
}

INSTANTIATE_TEST_SUITE_P(Layouts, PatchOmni, ::testing::Values(false, true),
                         [](const auto& layout) { return layout.param ? "OptimizedJar" : "Standard"; });

TEST(PatchOmniErrors, MissingArchiveIsNotFound) {
  velmora::testing::TempDir dir;
  auto s = patchOmni(dir.path() / "omni.ja", std::nullopt, Settings{});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind(), ErrorKind::kNotFound);
}

TEST(PatchOmniErrors, DamagedArchivesFailAndStayUnchanged) {
  const std::string good = velmora::testing::makeZip({{"localization/en-US/branding/brand.ftl", "x", true}});
  const size_t central = good.size() - 22 - (46 + 37);
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  };
  const Case cases[] = {
      {"not a zip", [](std::string& b) { b = "hello"; }},
      {"truncated", [](std::string& b) { b.resize(b.size() / 2); }},
      {"bad local header signature", [](std::string& b) { b[0] = 'X'; }},
      {"local header names another entry", [](std::string& b) { b[30] = 'X'; }},
      {"local offset past the end", [central](std::string& b) { b[central + 45] = '\x70'; }},
      {"compressed size past the end", [central](std::string& b) { b[central + 23] = '\x70'; }},
      {"corrupt deflate data",
       [](std::string& b) {
         b[30 + 37] = '\xff';
         b[30 + 38] = '\xff';
       }},
      {"crc mismatch", [central](std::string& b) { b[central + 16] ^= 1; }},
  };
  for (const auto& c : cases) {
    velmora::testing::TempDir dir;
    std::string bytes = good;
    c.damage(bytes);
    const fs::path path = dir.path() / "omni.ja";
    spit(path, bytes);
    EXPECT_FALSE(patchOmni(path, std::nullopt, Settings{})) << c.what;
    EXPECT_TRUE(slurp(path) == bytes) << c.what;
    EXPECT_FALSE(fs::exists(pathToUtf8(path) + ".brand.tmp")) << c.what;
  }
}

// The archive of the browser Debian ships, when it is installed.
TEST(PatchOmniRealBrowser, DebianFirefoxArchiveIsRebrandedAndStillReadable) {
  const fs::path real = "/usr/lib/firefox-esr/browser/omni.ja";
  if (!fs::exists(real)) GTEST_SKIP() << "firefox-esr is not installed";
  velmora::testing::TempDir dir;
  const fs::path path = dir.path() / "omni.ja";
  fs::copy_file(real, path);
  const std::string before = slurp(path);
  auto old = readZipDirectory(before);
  ASSERT_TRUE(old) << old.error().message();

  ASSERT_TRUE(patchOmni(path, std::nullopt, Settings{}));
  const std::string after = slurp(path);
  auto entries = readZipDirectory(after);
  ASSERT_TRUE(entries) << entries.error().message();
  ASSERT_EQ(entries->size(), old->size());
  size_t changed = 0;
  for (size_t i = 0; i < old->size(); i++) {
    if (rawData(after, (*entries)[i]) != rawData(before, (*old)[i])) changed++;
    if ((*entries)[i].name == "localization/en-US/branding/brand.ftl") {
      EXPECT_THAT(readEntry(after, (*entries)[i]).value(),
                  ::testing::HasSubstr("-brand-short-name = Velmora"));
    }
  }
  EXPECT_GE(changed, 1u);
  EXPECT_LT(changed, 20u) << "only candidates change";
  if (velmora::testing::haveTool("unzip")) {
    auto test = velmora::testing::runCommand("unzip -tq '" + pathToUtf8(path) + "'");
    EXPECT_EQ(test.status, 0) << test.output.substr(0, 2000);
  }
}

}  // namespace
}  // namespace velmora::brand
