#include <gtest/gtest.h>

#include "base/coding.h"
#include "base/path.h"
#include "base/utf16.h"
#include "launcher/brand/pe/align.h"
#include "launcher/brand/pe/icon_group.h"
#include "launcher/brand/pe/pe_file.h"
#include "launcher/brand/pe/version_info.h"
#include "tests/brand_fixtures/files.h"
#include "tests/brand_fixtures/pe_fixtures.h"
#include "tests/support/temp_dir.h"

namespace velmora::brand::pe {
namespace {
namespace fs = std::filesystem;
using velmora::testing::PeArch;
using velmora::testing::PeLayout;
using velmora::testing::slurp;

// An independent reading of the checksum rule: sum every 16-bit word except the checksum
// field, folding carries, then add the length.
uint32_t referenceChecksum(const std::string& f, size_t field) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < f.size() + 1; i += 2) {
    if (i == field || i == field + 2) continue;
    uint32_t w = static_cast<uint8_t>(f[i]) | (i + 1 < f.size() ? static_cast<uint8_t>(f[i + 1]) << 8 : 0);
    sum = (sum + w) & 0xffffffff;
    sum = (sum & 0xffff) + (sum >> 16);
  }
  return ((sum & 0xffff) + (sum >> 16)) + static_cast<uint32_t>(f.size());
}

class PeFixture : public ::testing::TestWithParam<std::tuple<PeArch, PeLayout>> {
 protected:
  void SetUp() override {
    if (!velmora::testing::haveMingw(std::get<0>(GetParam()))) GTEST_SKIP() << "mingw-w64 is not installed";
    exe_ =
        velmora::testing::buildExe(dir_.path(), "app.exe", std::get<0>(GetParam()), std::get<1>(GetParam()));
  }
  velmora::testing::TempDir dir_;
  fs::path exe_;
};

TEST_P(PeFixture, ResourceTreeListsGroupsAndVersionsInBothLanguages) {
  auto pe = PeFile::parse(slurp(exe_));
  ASSERT_TRUE(pe) << pe.error().message();
  EXPECT_EQ(pe->pe32Plus(), std::get<0>(GetParam()) == PeArch::kPe32Plus);
  auto res = pe->resources();
  ASSERT_TRUE(res) << res.error().message();
  std::vector<std::pair<ResName, uint16_t>> groups = res->list(ResName::of(kRtGroupIcon));
  std::vector<std::pair<ResName, uint16_t>> want;
  for (uint16_t id : {uint16_t{1}, velmora::testing::kOtherIconGroup, uint16_t{32512}}) {
    want.emplace_back(ResName::of(id), velmora::testing::kLangEnglish);
    want.emplace_back(ResName::of(id), velmora::testing::kLangEstonian);
  }
  EXPECT_EQ(groups, want);
  auto versions = res->list(ResName::of(kRtVersion));
  ASSERT_EQ(versions.size(), 2u);
  auto et = VersionInfo::decode(
      res->find(ResName::of(kRtVersion), ResName::of(1), velmora::testing::kLangEstonian)->data);
  ASSERT_TRUE(et) << et.error().message();
  EXPECT_EQ(et->stringLanguages(), (std::vector<uint16_t>{1061, 1033}));
  EXPECT_EQ(et->string(1061, u"ProductName"), u"LibreWolf");
  // Unchanged, a version resource encodes back to its own bytes.
  EXPECT_EQ(et->encode(),
            res->find(ResName::of(kRtVersion), ResName::of(1), velmora::testing::kLangEstonian)->data);
}

TEST_P(PeFixture, RewrittenImageKeepsUntouchedResourcesAndGetsValidChecksum) {
  auto pe = PeFile::parse(slurp(exe_));
  ASSERT_TRUE(pe);
  auto res = pe->resources();
  ASSERT_TRUE(res);
  auto group = parseIco(velmora::testing::makeIco({48, 16, 24}, 0xffff7a1a));
  ASSERT_TRUE(group);
  ResourceSet edited = *res;
  setIconGroup(edited, ResName::of(1), velmora::testing::kLangEnglish, *group);

  auto out = pe->withResources(edited);
  ASSERT_TRUE(out) << out.error().message();
  auto again = PeFile::parse(*out);
  ASSERT_TRUE(again) << again.error().message();
  auto reread = again->resources();
  ASSERT_TRUE(reread) << reread.error().message();
  EXPECT_EQ(reread->types(), edited.types());
  const std::string other =
      res->find(ResName::of(kRtGroupIcon), ResName::of(velmora::testing::kOtherIconGroup),
                velmora::testing::kLangEnglish)
          ->data;
  EXPECT_EQ(reread
                ->find(ResName::of(kRtGroupIcon), ResName::of(velmora::testing::kOtherIconGroup),
                       velmora::testing::kLangEnglish)
                ->data,
            other);
  EXPECT_EQ(getLE32(*out, again->checksumOffset()), referenceChecksum(*out, again->checksumOffset()));
  if (std::get<1>(GetParam()) == PeLayout::kResourcesLast) {
    EXPECT_EQ(again->sections().size(), pe->sections().size()) << "the last resource section grows in place";
  } else {
    EXPECT_EQ(again->sections().size(), pe->sections().size() + 1) << "a new resource section is appended";
  }

  // Independent readers agree: objdump sees consistent headers, wrestool the new group.
  const fs::path written = dir_.path() / "out.exe";
  velmora::testing::spit(written, *out);
  const std::string objdump =
      std::get<0>(GetParam()) == PeArch::kPe32 ? "i686-w64-mingw32-objdump" : "x86_64-w64-mingw32-objdump";
  auto headers = velmora::testing::runCommand(objdump + " -h '" + pathToUtf8(written) + "'");
  EXPECT_EQ(headers.status, 0) << headers.output;
  if (!velmora::testing::haveTool("wrestool")) GTEST_SKIP() << "icoutils is not installed";
  auto listing = velmora::testing::runCommand("wrestool -l '" + pathToUtf8(written) + "'");
  ASSERT_EQ(listing.status, 0) << listing.output;
  EXPECT_NE(listing.output.find("--type=14 --name=1 --language=1033 [type=group_icon"), std::string::npos)
      << listing.output;
  // wrestool rebuilds an .ico file from the group and its images: it must be ours.
  const fs::path extracted = dir_.path() / "extracted.ico";
  auto icon = velmora::testing::runCommand("wrestool -x --type=14 --name=1 --language=1033 -o '" +
                                           pathToUtf8(extracted) + "' '" + pathToUtf8(written) + "'");
  ASSERT_EQ(icon.status, 0) << icon.output;
  // (wrestool writes a few bytes past the last image, also for programs windres built.)
  const std::string want = velmora::testing::makeIco({48, 16, 24}, 0xffff7a1a);
  EXPECT_TRUE(slurp(extracted).substr(0, want.size()) == want);
}

std::string layoutName(const ::testing::TestParamInfo<std::tuple<PeArch, PeLayout>>& info) {
  static const char* const kLayouts[] = {"ResourcesLast", "ResourcesInside", "Unstripped"};
  return std::string(std::get<0>(info.param) == PeArch::kPe32 ? "Pe32_" : "Pe32Plus_") +
         kLayouts[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Layouts, PeFixture,
                         ::testing::Combine(::testing::Values(PeArch::kPe32, PeArch::kPe32Plus),
                                            ::testing::Values(PeLayout::kResourcesLast,
                                                              PeLayout::kResourcesInside,
                                                              PeLayout::kUnstripped)),
                         layoutName);

// A minimal valid PE32+ header set (one section, no resources) for malformed-input cases.
std::string minimalPe() {
  std::string b(0x400, '\0');
  b[0] = 'M', b[1] = 'Z';
  setLE32(b, 0x3c, 0x80);
  b.replace(0x80, 4, std::string("PE\0\0", 4));
  setLE16(b, 0x84, 0x8664);
  setLE16(b, 0x86, 1);            // sections
  setLE16(b, 0x94, 240);          // optional header size
  setLE16(b, 0x98, 0x20b);        // magic
  setLE32(b, 0x98 + 32, 0x1000);  // section alignment
  setLE32(b, 0x98 + 36, 0x200);   // file alignment
  setLE32(b, 0x98 + 56, 0x2000);  // image size
  setLE32(b, 0x98 + 60, 0x200);   // header size
  setLE32(b, 0x98 + 108, 16);     // directories
  const size_t s = 0x98 + 240;
  b.replace(s, 5, ".text");
  setLE32(b, s + 8, 0x10);
  setLE32(b, s + 12, 0x1000);
  setLE32(b, s + 16, 0x200);
  setLE32(b, s + 20, 0x200);
  return b;
}

TEST(PeParse, MalformedHeadersAreErrors) {
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
  };
  const Case cases[] = {
      {"truncated dos header", [](std::string& b) { b.resize(40); }},
      {"pe offset past the end", [](std::string& b) { setLE32(b, 0x3c, 0x7ffffff0); }},
      {"no pe signature", [](std::string& b) { b[0x80] = 'X'; }},
      {"bad magic", [](std::string& b) { setLE16(b, 0x98, 0x999); }},
      {"optional header past the end", [](std::string& b) { setLE16(b, 0x94, 0xfff0); }},
      {"zero sections", [](std::string& b) { setLE16(b, 0x86, 0); }},
      {"section table past the end", [](std::string& b) { setLE16(b, 0x86, 90); }},
      {"section data past the end", [](std::string& b) { setLE32(b, 0x98 + 240 + 20, 0x10000); }},
      {"file alignment not a power of two", [](std::string& b) { setLE32(b, 0x98 + 36, 0x300); }},
      {"file alignment above 64 KiB", [](std::string& b) { setLE32(b, 0x98 + 36, 0x80000000); }},
      {"resource directory outside every section",
       [](std::string& b) {
         setLE32(b, 0x98 + 112 + 16, 0x9000);
         setLE32(b, 0x98 + 112 + 20, 16);
       }},
  };
  ASSERT_TRUE(PeFile::parse(minimalPe()));
  for (const auto& c : cases) {
    std::string b = minimalPe();
    c.damage(b);
    auto pe = PeFile::parse(b);
    const bool failed = !pe || !pe->resources();
    EXPECT_TRUE(failed) << c.name;
  }
}

TEST(PeParse, ImageWithoutHeaderRoomForASectionIsAnError) {
  std::string b = minimalPe();
  setLE32(b, 0x98 + 60, 0x98 + 240 + 40);  // headers end right after the one section header
  setLE32(b, 0x98 + 240 + 20, 0x98 + 240 + 40);
  auto pe = PeFile::parse(b);
  ASSERT_TRUE(pe) << pe.error().message();
  ResourceSet set;
  set.set(ResName::of(kRtVersion), ResName::of(1), 1033, "x");
  EXPECT_FALSE(pe->withResources(set));

  // Headers claimed larger than a file that ends inside the section table.
  std::string cut = minimalPe();
  setLE32(cut, 0x98 + 60, 0x10000);
  setLE32(cut, 0x98 + 240 + 16, 0);
  cut.resize(0x98 + 240 + 40 + 8);
  auto short_ = PeFile::parse(cut);
  ASSERT_TRUE(short_) << short_.error().message();
  EXPECT_FALSE(short_->withResources(set));
}

std::string section(const ResourceSet& set) { return buildResources(set, 0x1000); }

// A resource of no bytes whose address lies in a section that has no file data, with a file
// pointer past the end: an error, not a read outside the file.
TEST(PeParse, ResourceInASectionWithoutFileDataIsAnError) {
  ResourceSet set;
  set.set(ResName::of(kRtIcon), ResName::of(1), 1033, "data");
  std::string tree = section(set);
  setLE32(tree, 72, 0x2000);  // the data entry: in the second section, 0 bytes
  setLE32(tree, 76, 0);
  std::string b = minimalPe();
  ASSERT_LE(tree.size(), 0x200u);
  b.replace(0x200, tree.size(), tree);
  setLE32(b, 0x98 + 112 + 16, 0x1000);  // resource directory
  setLE32(b, 0x98 + 112 + 20, static_cast<uint32_t>(tree.size()));
  setLE16(b, 0x86, 2);
  const size_t second = 0x98 + 240 + 40;
  b.replace(second, 4, ".bss");
  setLE32(b, second + 8, 0x1000);    // virtual size
  setLE32(b, second + 12, 0x2000);   // virtual address
  setLE32(b, second + 16, 0);        // no file data...
  setLE32(b, second + 20, 0x10000);  // ...at a pointer past the end
  auto pe = PeFile::parse(b);
  ASSERT_TRUE(pe) << pe.error().message();
  EXPECT_FALSE(pe->resources());
}

RvaReader readerOver(const std::string& sectionBytes) {
  return [&sectionBytes](uint32_t rva, uint32_t size) -> std::optional<std::string_view> {
    if (rva < 0x1000 || !fits(sectionBytes, rva - 0x1000, size)) return std::nullopt;
    return std::string_view(sectionBytes).substr(rva - 0x1000, size);
  };
}

TEST(ResourceTree, NamedAndNumberedEntriesRoundTripInDirectoryOrder) {
  ResourceSet set;
  set.set(ResName{0, u"MUI"}, ResName::of(1), 1033, "mui");
  set.set(ResName::of(kRtIcon), ResName::of(2), 1061, std::string("\0\1\2", 3));
  set.set(ResName::of(kRtIcon), ResName{0, u"APP"}, 0, "named");
  set.setCodePage(ResName::of(kRtIcon), ResName::of(2), 1061, 1252);
  const std::string bytes = section(set);
  auto back = parseResources(bytes, readerOver(bytes));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->types(), set.types());
  EXPECT_EQ(back->find(ResName::of(kRtIcon), ResName::of(2), 1061)->codePage, 1252u);
  EXPECT_EQ(back->types().begin()->first.name, u"MUI") << "named types come first";
}

TEST(ResourceTree, LoopsOffsetsPastTheEndAndDeepTreesAreErrors) {
  ResourceSet set;
  set.set(ResName::of(kRtIcon), ResName::of(1), 1033, "data");
  const std::string good = section(set);
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
  };
  // Layout: root at 0 (one entry at 16), type table at 24 (entry at 40), name table at 48
  // (entry at 64), data entry at 72.
  const Case cases[] = {
      {"type entry points back at the root", [](std::string& b) { setLE32(b, 20, 0x80000000); }},
      {"name table past the end", [](std::string& b) { setLE32(b, 44, 0x80000000 | 0x7fff0000); }},
      {"language level is a directory", [](std::string& b) { setLE32(b, 68, 0x80000000 | 24); }},
      {"leaf at the type level", [](std::string& b) { setLE32(b, 20, 72); }},
      {"data outside the image", [](std::string& b) { setLE32(b, 72, 0x500000); }},
      {"entry count past the end", [](std::string& b) { setLE16(b, 14, 5000); }},
      {"name string past the end", [](std::string& b) { setLE32(b, 16, 0x80000000 | 0x7000); }},
  };
  ASSERT_TRUE(parseResources(good, readerOver(good)));
  for (const auto& c : cases) {
    std::string b = good;
    c.damage(b);
    EXPECT_FALSE(parseResources(b, readerOver(b))) << c.name;
  }
}

TEST(IconFile, BadCountsAndSizesAreErrors) {
  const std::string good = velmora::testing::makeIco({16, 32}, 0xff000000);
  ASSERT_TRUE(parseIco(good));
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
  };
  const Case cases[] = {
      {"empty", [](std::string& b) { b.clear(); }},
      {"cursor type", [](std::string& b) { setLE16(b, 2, 2); }},
      {"zero images", [](std::string& b) { setLE16(b, 4, 0); }},
      {"count beyond the directory", [](std::string& b) { setLE16(b, 4, 200); }},
      {"image past the end", [](std::string& b) { setLE32(b, 6 + 8, 0x100000); }},
      {"offset past the end", [](std::string& b) { setLE32(b, 6 + 12, 0xfffffff0); }},
      {"zero-size image", [](std::string& b) { setLE32(b, 6 + 16 + 8, 0); }},
  };
  for (const auto& c : cases) {
    std::string b = good;
    c.damage(b);
    EXPECT_FALSE(parseIco(b)) << c.name;
  }
}

TEST(IconGroup, ReplacingAGroupDropsOnlyImagesNoOtherGroupNames) {
  ResourceSet set;
  auto two = parseIco(velmora::testing::makeIco({16, 32}, 0xff000000));
  auto one = parseIco(velmora::testing::makeIco({48}, 0xffffffff));
  ASSERT_TRUE(two && one);
  const ResName groups = ResName::of(kRtGroupIcon);
  const ResName icons = ResName::of(kRtIcon);
  setIconGroup(set, ResName::of(1), 1033, *two);
  // Group 7 names the same images, as resource compilers do for one icon file used twice.
  set.set(groups, ResName::of(7), 1033, set.find(groups, ResName::of(1), 1033)->data);
  const auto shared = groupIconIds(set.find(groups, ResName::of(7), 1033)->data);
  ASSERT_EQ(shared.size(), 2u);

  setIconGroup(set, ResName::of(1), 1033, *one);
  EXPECT_EQ(set.list(icons).size(), 3u);
  for (size_t i = 0; i < shared.size(); i++) {
    EXPECT_EQ(set.find(icons, ResName::of(shared[i]), 1033)->data, two->images[i].data)
        << "group 7 still needs it";
  }
  const auto fresh = groupIconIds(set.find(groups, ResName::of(1), 1033)->data);
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_EQ(set.find(icons, ResName::of(fresh[0]), 1033)->data, one->images[0].data);

  setIconGroup(set, ResName::of(7), 1033, *one);
  EXPECT_EQ(set.list(icons).size(), 2u) << "nothing names the first images any more";
  for (const auto& [name, lang] : set.list(icons))
    EXPECT_EQ(set.find(icons, name, lang)->data, one->images[0].data);
}

TEST(VersionResource, SetStringAddsTablesAndValuesAndSurvivesEncoding) {
  std::string blob;
  {
    // A version block with only a fixed part: no string tables.
    VersionInfo bare = *VersionInfo::decode([] {
      std::string b;
      putLE16(b, 0);
      putLE16(b, 52);
      putLE16(b, 0);
      for (char16_t c : std::u16string(u"VS_VERSION_INFO")) putLE16(b, c);
      putLE16(b, 0);
      padTo(b, 4);
      b += std::string(52, '\x01');
      setLE16(b, 0, static_cast<uint16_t>(b.size()));
      return b;
    }());
    EXPECT_TRUE(bare.stringLanguages().empty());
    bare.setString(1033, u"ProductName", u"Velmora");
    bare.setString(1033, u"CompanyName", utf8ToUtf16("VESKAR \xC3\xB5"));
    blob = bare.encode();
  }
  auto back = VersionInfo::decode(blob);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->stringLanguages(), std::vector<uint16_t>{1033});
  EXPECT_EQ(back->string(1033, u"ProductName"), u"Velmora");
  EXPECT_EQ(utf16ToUtf8(*back->string(1033, u"CompanyName")), "VESKAR \xC3\xB5");
  back->setString(1033, u"ProductName", u"Other");
  EXPECT_EQ(VersionInfo::decode(back->encode())->string(1033, u"ProductName"), u"Other");
}

TEST(VersionResource, UndecodableBlocksAreErrors) {
  const char* cases[] = {"", "\x02\x00", "\x40\x00\x00\x00\x00\x00V\x00S\x00"};
  for (const char* c : cases)
    EXPECT_FALSE(VersionInfo::decode(std::string(c, std::char_traits<char>::length(c) + 0)));
  std::string wrongKey;
  putLE16(wrongKey, 12);
  putLE16(wrongKey, 0);
  putLE16(wrongKey, 0);
  putLE16(wrongKey, 'X');
  putLE16(wrongKey, 0);
  putLE16(wrongKey, 0);
  EXPECT_FALSE(VersionInfo::decode(wrongKey));

  // A node that ends with its key: the value would start past the end of the blob.
  std::string keyOnly;
  putLE16(keyOnly, 38);
  putLE16(keyOnly, 52);
  putLE16(keyOnly, 0);
  for (char16_t c : std::u16string(u"VS_VERSION_INFO")) putLE16(keyOnly, c);
  putLE16(keyOnly, 0);
  ASSERT_EQ(keyOnly.size(), 38u);
  auto decoded = VersionInfo::decode(keyOnly);
  ASSERT_TRUE(decoded) << decoded.error().message();
  EXPECT_TRUE(decoded->stringLanguages().empty());
}

}  // namespace
}  // namespace velmora::brand::pe
