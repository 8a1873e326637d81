// The two Windows programs as the build made them, read back with the project's own PE
// reader: GUI subsystem, manifest, icon groups, version block; and the launcher's own
// branding step run on a copy of the launcher.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/file.h"
#include "base/settings.h"
#include "launcher/brand/exe_branding.h"
#include "launcher/brand/pe/icon_group.h"
#include "launcher/brand/pe/pe_file.h"
#include "launcher/brand/pe/version_info.h"
#include "tests/support/launcher_install.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {
namespace fs = std::filesystem;
namespace pe = brand::pe;
using ::testing::HasSubstr;

constexpr uint16_t kRtManifest = 24;
constexpr uint16_t kSubsystemWindowsGui = 2;
constexpr uint16_t kEstonian = 0x0425;
constexpr uint16_t kEnglishUs = 0x0409;

struct Program {
  pe::PeFile file;
  pe::ResourceSet resources;
};

Program load(const fs::path& exe) {
  auto bytes = readFile(exe);
  EXPECT_TRUE(bytes) << exe;
  auto file = pe::PeFile::parse(bytes ? *bytes : "");
  EXPECT_TRUE(file) << exe << ": " << (file ? "" : file.error().message());
  if (!file) std::abort();
  auto resources = file->resources();
  EXPECT_TRUE(resources);
  return {std::move(*file), resources ? std::move(*resources) : pe::ResourceSet{}};
}

uint16_t subsystem(const pe::PeFile& file) {
  std::string_view b = file.bytes();
  auto le16 = [&](size_t at) { return static_cast<uint16_t>(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); };
  size_t peHeader = le16(0x3c) | size_t(le16(0x3e)) << 16;
  return le16(peHeader + 4 + 20 + 68);  // the optional header's Subsystem field
}

std::string manifest(const pe::ResourceSet& set) {
  const pe::Resource* m = set.find(pe::ResName::of(kRtManifest), pe::ResName::of(1), 0);
  if (m == nullptr) {
    for (auto [name, lang] : set.list(pe::ResName::of(kRtManifest)))
      m = set.find(pe::ResName::of(kRtManifest), name, lang);
  }
  return m ? m->data : "";
}

std::u16string versionString(const pe::ResourceSet& set, uint16_t lang, std::u16string_view key) {
  for (auto [name, l] : set.list(pe::ResName::of(pe::kRtVersion))) {
    auto info = pe::VersionInfo::decode(set.find(pe::ResName::of(pe::kRtVersion), name, l)->data);
    if (!info) continue;
    if (auto v = info->string(lang, key)) return *v;
  }
  return u"";
}

// The sizes of the images of one icon group.
std::vector<int> iconSizes(const pe::ResourceSet& set, const pe::ResName& group) {
  std::vector<int> sizes;
  for (auto [name, lang] : set.list(pe::ResName::of(pe::kRtGroupIcon))) {
    if (!(name == group)) continue;
    std::string_view dir = set.find(pe::ResName::of(pe::kRtGroupIcon), name, lang)->data;
    // GRPICONDIR: 6 bytes, then 14-byte entries starting with width.
    for (size_t at = 6; at + 14 <= dir.size(); at += 14)
      sizes.push_back(uint8_t(dir[at]) == 0 ? 256 : uint8_t(dir[at]));
    EXPECT_EQ(pe::groupIconIds(dir).size(), sizes.size());
  }
  return sizes;
}

void expectSharedManifest(const std::string& m) {
  EXPECT_THAT(
      m, HasSubstr(
             "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2<"));
  EXPECT_THAT(m, HasSubstr(">UTF-8</activeCodePage>"));
  EXPECT_THAT(m, HasSubstr("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""));
}

TEST(Programs, LauncherIsAGuiProgramWithManifestIconAndVersion) {
  Program p = load(testing::binDir() / "velmora-launcher.exe");
  EXPECT_EQ(subsystem(p.file), kSubsystemWindowsGui);
  expectSharedManifest(manifest(p.resources));
  EXPECT_EQ(iconSizes(p.resources, pe::ResName::of(1)), (std::vector<int>{48, 32, 16}));
  EXPECT_EQ(versionString(p.resources, kEstonian, u"ProductName"), u"Velmora");
  EXPECT_EQ(versionString(p.resources, kEstonian, u"CompanyName"), u"Velmora");
  EXPECT_EQ(versionString(p.resources, kEstonian, u"FileVersion"), u"2.0.0");
  EXPECT_EQ(versionString(p.resources, kEstonian, u"FileDescription"),
            u"Velmora – turvaline brauser VPN-iga");
}

TEST(Programs, MenuIsAGuiProgramWithTheAppIconAndVersion) {
  Program p = load(testing::binDir() / "velmoramenu.exe");
  EXPECT_EQ(subsystem(p.file), kSubsystemWindowsGui);
  expectSharedManifest(manifest(p.resources));
  EXPECT_EQ(iconSizes(p.resources, pe::ResName{0, u"APP"}), (std::vector<int>{32, 16}));
  EXPECT_EQ(versionString(p.resources, kEnglishUs, u"ProductName"), u"Velmora");
  EXPECT_EQ(versionString(p.resources, kEnglishUs, u"FileDescription"), u"Velmora Menu");
  EXPECT_EQ(versionString(p.resources, kEnglishUs, u"CompanyName"), u"VESKAR");
  EXPECT_EQ(versionString(p.resources, kEnglishUs, u"FileVersion"), u"1.0");
}

// The branding step works on a program built the way ours are: its icon group and version
// block change, its manifest stays, and the result still parses.
TEST(Programs, BrandingRewritesTheLaunchersOwnResources) {
  testing::TempDir dir;
  fs::path exe = dir.path() / "librewolf.exe";
  fs::copy_file(testing::binDir() / "velmora-launcher.exe", exe);
  auto ico = readFile(VELMORA_PRODUCT_ICON);
  ASSERT_TRUE(ico);
  Settings settings;
  ASSERT_TRUE(brand::patchIcons(exe, *ico, settings)) << "branding failed";
  Program p = load(exe);
  EXPECT_EQ(iconSizes(p.resources, pe::ResName::of(1)), (std::vector<int>{32})) << "the 32 x 32 product icon";
  EXPECT_EQ(versionString(p.resources, kEstonian, u"CompanyName"), u"VESKAR");
  EXPECT_EQ(versionString(p.resources, kEstonian, u"OriginalFilename"), u"Velmora.exe");
  expectSharedManifest(manifest(p.resources));
}

}  // namespace
}  // namespace velmora
