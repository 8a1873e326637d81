/*
 * Checks the app rules with tables of input and expected output. Path cases are split into those
 * safeRel must refuse and those it must accept in cleaned form. The rest probe the edges of the
 * length limits, the order of cutting and trimming, and the ranking of start pages.
 */
#include "launcher/apps/app_rules.h"

#include <gtest/gtest.h>

#include "base/base64.h"

namespace velmora::apps {
namespace {

// "a/.../b" falls to the rule on trailing dots, and the last entry spells a device name with a
// superscript one (U+00B9) as its digit.
TEST(SafeRel, RefusesEveryEscapeAndDeviceName) {
  const char* refused[] = {
      "",        "/x.js",    "\\x.js",    "../evil.js", "..\\evil.js", "a/../../evil.js",
      "C:/x.js", "c:x.js",   "a:b.js",    "a/b.",       "a /b",        "a/b ",
      "a/.../b", ".",        "..",        "a/..",       "./",          "a\\..\\..\\x",
      "nul.js",  "com1.css", "con .html", "js/LPT3",    "aux.",        "x/\xC2\xB9/com\xC2\xB9.js",
  };
  for (const char* p : refused) EXPECT_FALSE(safeRel(p)) << p;
  // The length is given because a plain C string would end at the NUL and test only "a".
  EXPECT_FALSE(safeRel(std::string("a\0b.js", 6)));
}

// "console.js" merely begins like a device name, and in "con/../ok.js" the device segment is gone
// after cleaning.
TEST(SafeRel, CleansWhatItAccepts) {
  const std::pair<const char*, const char*> accepted[] = {
      {"index.html", "index.html"}, {"a\\b\\c.js", "a/b/c.js"},   {"./a//b/./c.js", "a/b/c.js"},
      {"a/x/../b.js", "a/b.js"},    {".hidden", ".hidden"},       {"con/../ok.js", "ok.js"},
      {"console.js", "console.js"}, {"a b/c+d.js", "a b/c+d.js"},
  };
  for (const auto& [in, out] : accepted) {
    auto r = safeRel(in);
    ASSERT_TRUE(r) << in;
    EXPECT_EQ(*r, out) << in;
  }
}

TEST(AppRules, NamesEmojiAndColours) {
  EXPECT_EQ(cleanName(std::string(50, 'x')), std::string(40, 'x'));
  // Blanks and control characters alone leave an empty name, which Apps::Add refuses.
  EXPECT_EQ(cleanName(" \t\x01\x1f  "), "");
  EXPECT_EQ(cleanName("  My\x07 App\n "), "My App");
  // Characters, not bytes: 45 two-byte letters keep 40.
  std::string umlauts;
  for (int i = 0; i < 45; i++) umlauts += "\xC3\xBC";
  // 40 letters of two bytes each make 80 bytes.
  EXPECT_EQ(cleanName(umlauts), umlauts.substr(0, 80));
  // Cut first, then trimmed: the blank counts as one of the four.
  EXPECT_EQ(cleanEmoji(" \xF0\x9F\x8E\xAE\xF0\x9F\x8E\xB2xy"), "\xF0\x9F\x8E\xAE\xF0\x9F\x8E\xB2x");
  EXPECT_EQ(cleanEmoji("abcdef"), "abcd");
  EXPECT_TRUE(isColor("#ABCDEF"));
  EXPECT_TRUE(isColor("#00ff7a"));
  EXPECT_FALSE(isColor("red"));
  EXPECT_FALSE(isColor("#abcdeg"));
  EXPECT_FALSE(isColor("#abcdef0"));
  EXPECT_TRUE(isAppId("0123456789ab"));
  EXPECT_FALSE(isAppId("0123456789AB"));
  EXPECT_FALSE(isAppId("0123456789a"));
}

TEST(AppRules, IconMustBeAnImageDataUrlOfValidBase64WithinTheLimit) {
  std::string png = "data:image/png;base64," + crypto::base64Encode("\x89PNG");
  EXPECT_EQ(checkIcon(png), png);
  EXPECT_EQ(checkIcon("data:image/gif;base64,R0lGO=D="), "");  // bad padding
  EXPECT_EQ(checkIcon("data:image/svg+xml;base64,PHN2Zz4="), "");
  EXPECT_EQ(checkIcon("data:image/jpeg;base64,@@@@"), "");
  // The 409600 characters alone reach the limit, so the prefix pushes the icon over it.
  std::string big = "data:image/webp;base64," + std::string(409600, 'A');
  EXPECT_EQ(checkIcon(big), "");
  // The prefix has 23 bytes; 409577 rounded down to whole groups of four is 409576, so the icon is
  // 409599 bytes long, just inside the limit.
  std::string fits = "data:image/webp;base64," + std::string((409600 - 23) / 4 * 4, 'A');
  EXPECT_EQ(checkIcon(fits), fits);
}

TEST(AppRules, EntryPageIsTheShallowestIndexThenTheShallowestPage) {
  EXPECT_EQ(entryPage({"site/index.html", "index.html"}), "index.html");
  EXPECT_EQ(entryPage({"b/Index.HTML", "a/page.htm"}), "b/Index.HTML");
  // An index page two folders down still beats pages at the top.
  EXPECT_EQ(entryPage({"z/y/index.html", "b.htm", "a.HTML"}), "z/y/index.html");
  EXPECT_EQ(entryPage({"x/b.htm", "x/a.html", "y/deep/c.html"}), "x/a.html");
  // Only the last extension counts, and "html" without a dot has none.
  EXPECT_EQ(entryPage({"docs/readme.txt", "html", "a.html.txt"}), std::nullopt);
}

}  // namespace
}  // namespace velmora::apps
