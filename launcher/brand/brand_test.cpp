#include "launcher/brand/brand.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/coding.h"
#include "base/log.h"
#include "base/path.h"
#include "base/utf16.h"
#include "launcher/brand/pe/pe_file.h"
#include "launcher/brand/replace_file.h"
#include "platform/system.h"
#include "tests/brand_fixtures/files.h"
#include "tests/brand_fixtures/pe_fixtures.h"
#include "tests/brand_fixtures/zip_fixtures.h"
#include "tests/support/log_capture.h"
#include "tests/support/os_helpers.h"
#include "tests/support/temp_dir.h"

namespace velmora::brand {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using velmora::testing::PeArch;
using velmora::testing::runCommand;
using velmora::testing::slurp;
using velmora::testing::spit;

std::string utf16le(const std::string& text) {
  std::string out;
  for (char16_t c : utf8ToUtf16(text)) putLE16(out, c);
  return out;
}

// Answers at once and remembers how long it was asked to wait.
class RecordingClock final : public Clock {
 public:
  WallTime wallNow() const override { return WallTime{}; }
  Time now() const override { return Time{}; }
  using Clock::sleepFor;
  bool sleepFor(std::chrono::nanoseconds d, std::stop_token) override {
    waits.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    return true;
  }
  std::vector<long> waits;
};

class ReplaceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = dir_.path() / "app.exe.brand.tmp";
    target_ = dir_.path() / "app.exe";
    spit(tmp_, "new");
    spit(target_, "old");
  }
  velmora::testing::TempDir dir_;
  fs::path tmp_, target_;
  RecordingClock clock_;
};

TEST_F(ReplaceFile, FreeTargetIsReplacedAtOnce) {
  ASSERT_TRUE(replaceFile(tmp_, target_, clock_));
  EXPECT_EQ(slurp(target_), "new");
  EXPECT_FALSE(fs::exists(tmp_));
  EXPECT_TRUE(clock_.waits.empty());
}

TEST_F(ReplaceFile, BusyTargetIsRetriedWithGrowingWaits) {
  int failures = 3;
  auto flaky = [&](const fs::path& from, const fs::path& to) {
    if (failures-- > 0) return std::make_error_code(std::errc::device_or_resource_busy);
    return plainRename(from, to);
  };
  ASSERT_TRUE(replaceFile(tmp_, target_, clock_, flaky));
  EXPECT_EQ(slurp(target_), "new");
  EXPECT_EQ(clock_.waits, (std::vector<long>{100, 200, 300}));
}

TEST_F(ReplaceFile, TargetHeldOpenIsMovedAsideAfterTwelveTries) {
  // Like a running program on Windows: it cannot be replaced, but it can be renamed.
  const fs::path target = target_;
  auto heldOpen = [&](const fs::path& from, const fs::path& to) {
    if (to == target && fs::exists(target)) return std::make_error_code(std::errc::permission_denied);
    return plainRename(from, to);
  };
  ASSERT_TRUE(replaceFile(tmp_, target_, clock_, heldOpen));
  EXPECT_EQ(slurp(target_), "new");
  EXPECT_FALSE(fs::exists(tmp_));
  EXPECT_FALSE(fs::exists(pathToUtf8(target_) + ".brand.old"));
  ASSERT_EQ(clock_.waits.size(), 12u);
  long total = 0;
  for (size_t k = 0; k < clock_.waits.size(); k++) {
    EXPECT_EQ(clock_.waits[k], 100 * static_cast<long>(k + 1));
    total += clock_.waits[k];
  }
  EXPECT_EQ(total, 7800);
}

TEST_F(ReplaceFile, FailedMoveIntoPlaceRestoresTheOldTargetAndDropsTmp) {
  const fs::path tmp = tmp_;
  auto tmpStuck = [&](const fs::path& from, const fs::path& to) {
    if (from == tmp) return std::make_error_code(std::errc::permission_denied);
    return plainRename(from, to);
  };
  auto s = replaceFile(tmp_, target_, clock_, tmpStuck);
  ASSERT_FALSE(s);
  EXPECT_THAT(s.error().message(), HasSubstr("app.exe"));
  EXPECT_EQ(slurp(target_), "old");
  EXPECT_FALSE(fs::exists(pathToUtf8(target_) + ".brand.old"));
  EXPECT_FALSE(fs::exists(tmp_));
}

TEST_F(ReplaceFile, NothingMovesWhenTheTargetCannotBeRenamedEither) {
  auto stuck = [](const fs::path&, const fs::path&) {
    return std::make_error_code(std::errc::permission_denied);
  };
  ASSERT_FALSE(replaceFile(tmp_, target_, clock_, stuck));
  EXPECT_EQ(slurp(target_), "old");
  EXPECT_FALSE(fs::exists(tmp_));
}

TEST_F(ReplaceFile, ProgramThatStaysInPlaceKeepsItsExecuteBits) {
  fs::permissions(target_, fs::perms(0555));
  auto stuck = [](const fs::path&, const fs::path&) {
    return std::make_error_code(std::errc::permission_denied);
  };
  ASSERT_FALSE(replaceFile(tmp_, target_, clock_, stuck));
  EXPECT_EQ(testing::modeOf(target_), testing::expectedMode(fs::perms(0755)))
      << "read-only cleared, execute bits kept";
}

TEST(Cleanup, RemovesLeftoversButNeverTheOnlyCopyOfAProgram) {
  velmora::testing::TempDir dir;
  const fs::path d = dir.path();
  spit(d / "Velmora.exe.brand.tmp", "t");
  spit(d / "browser" / "omni.ja.brand.tmp", "t");
  spit(d / "librewolf.exe", "new");
  spit(d / "librewolf.exe.brand.old", "old");
  spit(d / "browser" / "plugin-container.exe.brand.old", "only copy");
  spit(d / "keep.txt", "k");
  cleanup(d);
  EXPECT_FALSE(fs::exists(d / "Velmora.exe.brand.tmp"));
  EXPECT_FALSE(fs::exists(d / "browser" / "omni.ja.brand.tmp"));
  EXPECT_FALSE(fs::exists(d / "librewolf.exe.brand.old"));
  EXPECT_EQ(slurp(d / "librewolf.exe"), "new");
  EXPECT_EQ(slurp(d / "browser" / "plugin-container.exe"), "only copy") << "renamed back into place";
  EXPECT_FALSE(fs::exists(d / "browser" / "plugin-container.exe.brand.old"));
  EXPECT_TRUE(fs::exists(d / "keep.txt"));
}

// A browser folder with two real Windows programs, an omni archive and the assets.
class ApplyBranding : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!velmora::testing::haveMingw(PeArch::kPe32Plus) || !velmora::testing::haveMingw(PeArch::kPe32)) {
      GTEST_SKIP() << "mingw-w64 is not installed";
    }
    browser_ = dir_.path() / "turvaline" / "LibreWolf";
    assets_ = dir_.path() / "branding";
    fs::create_directories(browser_ / "browser" / "VisualElements");
    velmora::testing::buildExe(browser_, librewolf_, PeArch::kPe32Plus);
    velmora::testing::buildExe(browser_, privateBrowsing_, PeArch::kPe32,
                               velmora::testing::PeLayout::kResourcesLast);
    spit(browser_ / "browser" / "omni.ja",
         velmora::testing::makeZip(
             {{"localization/en-US/branding/brand.ftl", "-brand-short-name = LibreWolf\n"},
              {"chrome/browser/content/browser/browser.js", "x"}}));
    spit(assets_ / "tassiro.ico", productIcon_);
    spit(assets_ / "tassiro-avatud.ico", openIcon_);
    spit(assets_ / "omni" / "VisualElements_150.png", "tile150");
    spit(assets_ / "omni" / "vk-logo.svg", "<svg/>");
  }

  // The icon wrestool rebuilds from a group, cut to the size expected.
  std::string groupIcon(const fs::path& exe, int name, int lang, size_t size) {
    const fs::path out = dir_.path() / "group.ico";
    auto r = runCommand("wrestool -x --type=14 --name=" + std::to_string(name) + " --language=" +
                        std::to_string(lang) + " -o '" + pathToUtf8(out) + "' '" + pathToUtf8(exe) + "'");
    EXPECT_EQ(r.status, 0) << r.output;
    return slurp(out).substr(0, size);
  }

  std::string versionBlock(const fs::path& exe, int lang) {
    return runCommand("wrestool -x -R --type=16 --language=" + std::to_string(lang) + " '" + pathToUtf8(exe) +
                      "'")
        .output;
  }

  velmora::testing::TempDir dir_;
  fs::path browser_, assets_;
  const std::string librewolf_ = platform::exeName("librewolf");
  const std::string privateBrowsing_ = platform::exeName("private_browsing");
  const std::string productIcon_ = velmora::testing::makeIco({16, 32}, 0xffff7a1a);
  const std::string openIcon_ = velmora::testing::makeIco({24}, 0xff1aff7a);
  Settings settings_;
};

TEST_F(ApplyBranding, BrandsProgramsArchiveIconAndTilesAndWritesTheMarkerLast) {
  ASSERT_TRUE(Apply(browser_, assets_, settings_).map_error([](const Error& e) { return e.message(); }));
  EXPECT_EQ(slurp(browser_ / "tassiro-brand.txt"), "tassiro-brand-10\n");
  EXPECT_TRUE(Applied(browser_));
  EXPECT_EQ(slurp(browser_ / "librewolf.ico"), productIcon_);
  EXPECT_EQ(slurp(browser_ / "browser" / "VisualElements" / "VisualElements_150.png"), "tile150");
  EXPECT_FALSE(fs::exists(browser_ / "browser" / "VisualElements" / "VisualElements_70.png"));
  const fs::path copy = browser_ / platform::exeName("Velmora");
  EXPECT_TRUE(slurp(copy) == slurp(browser_ / librewolf_));
  EXPECT_THAT(slurp(browser_ / "browser" / "omni.ja"), HasSubstr("-brand-short-name = Velmora"));
  EXPECT_THAT(slurp(browser_ / "browser" / "omni.ja"), HasSubstr("vk-logo.svg"));
  for (const auto& entry : fs::recursive_directory_iterator(browser_)) {
    EXPECT_THAT(pathToUtf8(entry.path()), ::testing::Not(HasSubstr(".brand."))) << "no temporary file left";
  }

  if (!velmora::testing::haveTool("wrestool")) GTEST_SKIP() << "icoutils is not installed";
  for (const std::string& exe : {librewolf_, privateBrowsing_}) {
    SCOPED_TRACE(exe);
    const fs::path path = browser_ / exe;
    for (int lang : {velmora::testing::kLangEnglish, velmora::testing::kLangEstonian}) {
      EXPECT_TRUE(groupIcon(path, 1, lang, openIcon_.size()) == openIcon_);
      EXPECT_TRUE(groupIcon(path, 32512, lang, openIcon_.size()) == openIcon_);
      const std::string other = velmora::testing::makeIco({16}, 0xff10a010);
      EXPECT_TRUE(groupIcon(path, velmora::testing::kOtherIconGroup, lang, other.size()) == other)
          << "other icon groups are kept";
      const std::string version = versionBlock(path, lang);
      for (const char* text : {"Velmora", "Velmora.exe", "VESKAR", "table 040904B0"}) {
        EXPECT_THAT(version, HasSubstr(utf16le(text))) << text;
      }
      EXPECT_THAT(version, HasSubstr(utf16le(settings_.legalCopyright)));
      EXPECT_THAT(version, ::testing::Not(HasSubstr(utf16le("LibreWolf Community"))));
    }
    EXPECT_THAT(versionBlock(path, velmora::testing::kLangEstonian), HasSubstr(utf16le("table 042504B0")));
  }
}

TEST_F(ApplyBranding, SignedProgramLosesItsSignatureAndGetsAValidChecksum) {
  if (!velmora::testing::haveTool("osslsigncode") || !velmora::testing::haveTool("openssl")) {
    GTEST_SKIP() << "osslsigncode is not installed";
  }
  const fs::path exe = browser_ / librewolf_;
  velmora::testing::signExe(dir_.path(), exe);
  ASSERT_THAT(runCommand("osslsigncode extract-signature -in '" + pathToUtf8(exe) + "' -out '" +
                         pathToUtf8(dir_.path() / "sig.der") + "'")
                  .status,
              0);
  ASSERT_TRUE(Apply(browser_, assets_, settings_));
  auto verify = runCommand("osslsigncode verify -in '" + pathToUtf8(exe) + "'");
  EXPECT_THAT(verify.output, HasSubstr("No signature found"));
  // osslsigncode recomputes the checksum; it prints one value only when it matches the stored one.
  EXPECT_THAT(verify.output, ::testing::Not(HasSubstr("Calculated PE checksum")));
  auto image = pe::PeFile::parse(slurp(exe));
  ASSERT_TRUE(image);
  EXPECT_THAT(verify.output, HasSubstr(fmt::format("PE checksum   : {:08X}",
                                                   getLE32(image->bytes(), image->checksumOffset()))));
  EXPECT_THAT(verify.output, ::testing::Not(HasSubstr("invalid PE checksum")));
}

TEST_F(ApplyBranding, WithoutTheOpenIconTheProgramsGetTheProductIcon) {
  fs::remove(assets_ / "tassiro-avatud.ico");
  ASSERT_TRUE(Apply(browser_, assets_, settings_));
  if (!velmora::testing::haveTool("wrestool")) GTEST_SKIP() << "icoutils is not installed";
  EXPECT_TRUE(groupIcon(browser_ / librewolf_, 1, velmora::testing::kLangEnglish, productIcon_.size()) ==
              productIcon_);
}

TEST_F(ApplyBranding, CurrentMarkerLeavesTheFolderAloneApartFromLeftovers) {
  spit(browser_ / "tassiro-brand.txt", "  tassiro-brand-10\r\n");
  spit(browser_ / "browser" / "omni.ja.brand.tmp", "leftover");
  const std::string exe = slurp(browser_ / librewolf_);
  ASSERT_TRUE(Apply(browser_, assets_, settings_));
  EXPECT_TRUE(slurp(browser_ / librewolf_) == exe);
  EXPECT_FALSE(fs::exists(browser_ / platform::exeName("Velmora")));
  EXPECT_FALSE(fs::exists(browser_ / "browser" / "omni.ja.brand.tmp"));
}

TEST_F(ApplyBranding, OlderMarkerRebrandsInFull) {
  spit(browser_ / "tassiro-brand.txt", "tassiro-brand-9\n");
  EXPECT_FALSE(Applied(browser_));
  ASSERT_TRUE(Apply(browser_, assets_, settings_));
  EXPECT_TRUE(Applied(browser_));
  EXPECT_TRUE(fs::exists(browser_ / platform::exeName("Velmora")));
}

TEST_F(ApplyBranding, MissingBrowserProgramFailsAndWritesNothing) {
  fs::remove(browser_ / librewolf_);
  const std::string omni = slurp(browser_ / "browser" / "omni.ja");
  auto s = Apply(browser_, assets_, settings_);
  ASSERT_FALSE(s);
  EXPECT_THAT(s.error().message(), ::testing::StartsWith(librewolf_ + " puudub: "));
  EXPECT_FALSE(fs::exists(browser_ / "tassiro-brand.txt"));
  EXPECT_TRUE(slurp(browser_ / "browser" / "omni.ja") == omni);
}

TEST_F(ApplyBranding, MissingArchiveFailsWithItsName) {
  fs::remove(browser_ / "browser" / "omni.ja");
  auto s = Apply(browser_, assets_, settings_);
  ASSERT_FALSE(s);
  EXPECT_THAT(s.error().message(), ::testing::StartsWith("omni.ja: "));
}

TEST_F(ApplyBranding, BrokenProgramHalfWayLeavesNoMarkerAndNoTemporaryFile) {
  spit(browser_ / privateBrowsing_, std::string("MZ") + std::string(100, '\x01'));
  auto s = Apply(browser_, assets_, settings_);
  ASSERT_FALSE(s);
  EXPECT_THAT(s.error().message(), ::testing::StartsWith(privateBrowsing_ + ": "));
  EXPECT_FALSE(Applied(browser_));
  EXPECT_FALSE(fs::exists(browser_ / (privateBrowsing_ + ".brand.tmp")));
}

TEST_F(ApplyBranding, ProgramThatIsNotAWindowsExecutableIsSkipped) {
  const std::string elf = std::string(
                              "\x7f"
                              "ELF") +
                          std::string(200, '\0');
  spit(browser_ / privateBrowsing_, elf);
  ASSERT_TRUE(Apply(browser_, assets_, settings_));
  EXPECT_TRUE(slurp(browser_ / privateBrowsing_) == elf);
}

TEST_F(ApplyBranding, MaintenanceFormExitsWithZeroOrLogsTheFailure) {
  velmora::testing::LogCapture log;
  EXPECT_EQ(brandForm(browser_, dir_.path(), settings_), 0);
  EXPECT_TRUE(Applied(browser_));
  EXPECT_TRUE(log.lines().empty());
  const fs::path missing = dir_.path() / "uhilduv" / "LibreWolf";
  EXPECT_EQ(brandForm(missing, dir_.path(), settings_), 1);
  std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("branding " + pathToUtf8(missing) + ": " + librewolf_ + " puudub: "));
}

}  // namespace
}  // namespace velmora::brand
