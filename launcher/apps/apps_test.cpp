/*
 * Exercises Apps directly on a temporary folder, without HTTP. Most tests install through the
 * fixture's add, then check the returned entry or error, the files on disk and the list. Refusals
 * are also judged by what stays in the folder, since a failed install has to undo its steps. The
 * last test covers just the list's text format.
 */
#include "launcher/apps/apps.h"

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/path.h"
#include "launcher/apps/app_rules.h"
#include "tests/brand_fixtures/zip_fixtures.h"
#include "tests/support/os_helpers.h"
#include "tests/support/temp_dir.h"

namespace velmora::apps {
namespace {
namespace fs = std::filesystem;
using testing::makeZip;
using testing::ZipEntryToWrite;

class AppsTest : public ::testing::Test {
 protected:
  // Add may move the upload away or only read it, so what is left is removed here, as its caller
  // must. The upload lies beside the apps folder, so leftovers does not count it.
  Result<UserApp> add(const std::string& file, const std::string& bytes, std::string name = "My App",
                      std::string color = "", std::string emoji = "", std::string icon = "") {
    fs::path upload = tmp_.path() / "upload.part";
    testing::writeText(tmp_.path(), "upload.part", bytes);
    auto r = apps_.Add(name, file, upload, icon, emoji, color);
    std::error_code ec;
    fs::remove(upload, ec);
    return r;
  }
  // Everything in the apps folder but the list itself.
  std::vector<std::string> leftovers() {
    std::vector<std::string> out;
    std::error_code ec;
    // A missing folder sets ec and gives an empty range, so it counts as having no leftovers.
    for (const auto& e : fs::directory_iterator(dir(), ec)) {
      std::string n = pathToUtf8(e.path().filename());
      if (n != "apps.json") out.push_back(n);
    }
    return out;
  }
  fs::path dir() const { return tmp_.path() / "apps"; }
  std::string fileOf(const UserApp& a, const std::string& rel) {
    auto t = readFile(dir() / a.ID / "files" / rel);
    return t ? *t : "<missing>";
  }

  testing::TempDir tmp_;
  // Apps keeps a reference to this clock, so it has to be declared before apps_ and outlive it.
  FakeClock clock_;
  Apps apps_{tmp_.path() / "apps", tmp_.path() / "books", MimeTable(), clock_};
};

TEST_F(AppsTest, HtmlUploadIsStoredAsIndexHtmlOwnerOnly) {
  // The name has to lose its control character and outer spaces, the emoji its spaces; the ".HTM"
  // ending is matched whatever its case.
  auto app = add("Game.HTM", "<h1>hi</h1>", "  Game\x01  ", "#ABCDEF", " \xF0\x9F\x8E\xAE ");
  ASSERT_TRUE(app) << app.error().message();
  EXPECT_TRUE(isAppId(app->ID)) << app->ID;
  EXPECT_EQ(app->Name, "Game");
  EXPECT_EQ(app->Entry, "index.html");
  EXPECT_EQ(app->Color, "#ABCDEF");
  EXPECT_EQ(app->Emoji, "\xF0\x9F\x8E\xAE");
  EXPECT_EQ(
      app->Added,
      std::chrono::duration_cast<std::chrono::milliseconds>(clock_.wallNow().time_since_epoch()).count());
  EXPECT_EQ(fileOf(*app, "index.html"), "<h1>hi</h1>");
  EXPECT_EQ(testing::modeOf(dir() / app->ID), testing::expectedMode(fs::perms(0700)));
  EXPECT_EQ(testing::modeOf(dir() / app->ID / "files"), testing::expectedMode(fs::perms(0700)));
  EXPECT_EQ(testing::modeOf(dir() / app->ID / "files" / "index.html"),
            testing::expectedMode(fs::perms(0600)));
  EXPECT_EQ(testing::modeOf(dir() / "apps.json"), testing::expectedMode(fs::perms(0600)));
  EXPECT_EQ(apps_.List(), std::vector<UserApp>{*app});
  EXPECT_EQ(leftovers(), std::vector<std::string>{app->ID});
}

TEST_F(AppsTest, ZipSiteKeepsTheLastOfRepeatedNamesAndChoosesItsEntry) {
  // "b\Index.HTML" and "./b/Index.HTML" both come down to b/Index.HTML, so the second replaces the
  // first. Two start pages at equal depth remain, and the one in b has to win over
  // site/index.html.
  auto app = add("Site.ZIP",
                 makeZip({{"site/", ""},
                          {"site/index.html", "inner"},
                          {"b\\Index.HTML", "first"},
                          {"./b/Index.HTML", "second"},
                          {"css/a.css", "body{}", false}}),
                 "Site", "red");
  ASSERT_TRUE(app) << app.error().message();
  EXPECT_EQ(app->Entry, "b/Index.HTML");
  EXPECT_EQ(app->Color, "#ff6a00");
  EXPECT_EQ(fileOf(*app, "b/Index.HTML"), "second");
  EXPECT_EQ(fileOf(*app, "css/a.css"), "body{}");
  EXPECT_EQ(testing::modeOf(dir() / app->ID / "files" / "b"), testing::expectedMode(fs::perms(0700)));
}

TEST_F(AppsTest, RefusedUploadsLeaveNothingBehind) {
  struct Case {
    std::string file, bytes, name, error;
  };
  std::string page = "<p>";
  // Each bad-path archive also holds a valid index.html, so only its second name can cause the
  // refusal: climbing out, a drive, an absolute path, a trailing dot or space, or a Windows device
  // name. "com1.css" and "con .html" show that an extension does not make a device name
  // acceptable. Cutting an archive to 40 bytes takes away its central directory.
  const Case cases[] = {
      {"x.zip", makeZip({{"index.html", page}, {"../evil.js", "x"}}), "A", "bad path in zip"},
      {"x.zip", makeZip({{"index.html", page}, {"C:/x.js", "x"}}), "A", "bad path in zip"},
      {"x.zip", makeZip({{"index.html", page}, {"/x.js", "x"}}), "A", "bad path in zip"},
      {"x.zip", makeZip({{"index.html", page}, {"a/b.", "x"}}), "A", "bad path in zip"},
      {"x.zip", makeZip({{"index.html", page}, {"a /b", "x"}}), "A", "bad path in zip"},
      {"x.zip", makeZip({{"index.html", page}, {"nul.js", "x"}}), "A", "bad path in zip"},
      {"x.zip", makeZip({{"index.html", page}, {"com1.css", "x"}}), "A", "bad path in zip"},
      {"x.zip", makeZip({{"index.html", page}, {"con .html", "x"}}), "A", "bad path in zip"},
      {"x.zip", makeZip({{"docs/readme.txt", "read me"}}), "A", "no html file"},
      {"x.zip", "PK\x03\x04 truncated", "A", "bad zip"},
      {"x.zip", makeZip({{"index.html", page}}).substr(0, 40), "A", "bad zip"},
      {"notes.txt", page, "A", "html or zip required"},
      {"a.html", page, " \x02 ", "name required"},
  };
  for (const auto& c : cases) {
    auto r = add(c.file, c.bytes, c.name);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().message(), c.error);
    EXPECT_TRUE(leftovers().empty()) << c.error;
  }
  EXPECT_TRUE(apps_.List().empty());
}

TEST_F(AppsTest, AWriteFailureMidInstallLeavesNothing) {
  // "a" as a file, then as a folder: creating the folder fails after files were written.
  auto r = add("x.zip", makeZip({{"index.html", "<p>"}, {"a", "file"}, {"a/b.js", "x"}}));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("a"), std::string::npos);
  EXPECT_TRUE(leftovers().empty());
  EXPECT_TRUE(apps_.List().empty());
}

TEST_F(AppsTest, AFailedListSaveRemovesTheInstalledFolder) {
  // A folder where the list goes: its rename into place fails.
  fs::remove(dir() / "apps.json");
  fs::create_directories(dir() / "apps.json" / "blocker");
  auto r = add("a.html", "<p>");
  ASSERT_FALSE(r);
  fs::remove_all(dir() / "apps.json");
  // The name "apps.json" is skipped by leftovers, so anything it reported would be the installed
  // folder or a temporary of the failed save.
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(AppsTest, UnpackedSizeIsCountedWhileInflating) {
  // 100 MiB and one byte over two entries that deflate to almost nothing.
  std::string zip =
      makeZip({{"index.html", std::string(60 << 20, ' ')}, {"b.js", std::string((40 << 20) + 1, ' ')}});
  // The archive stays below 1 MiB while its contents come to 62914560 + 41943041 = 104857601
  // bytes, so only a count of the unpacked bytes can refuse it.
  ASSERT_LT(zip.size(), 1u << 20);
  auto r = add("bomb.zip", zip);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "too large");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(AppsTest, ASizeFieldThatLiesDoesNotRaiseTheLimit) {
  // The page of 8192 bytes is over this store's 4096, while the 10 bytes the archive will claim
  // are under it.
  Apps small(dir(), {}, MimeTable(), clock_, AppLimits{200, InstallLimits{4096, 5000}});
  std::string zip = makeZip({{"index.html", std::string(8192, 'a')}});
  // Claim 10 bytes unpacked in the central directory.
  size_t cd = zip.rfind(std::string("PK\x01\x02", 4));
  ASSERT_NE(cd, std::string::npos);
  // The unpacked size is the four bytes at offset 24 of a central directory header, low byte
  // first, so 10, 0, 0, 0 reads as 10.
  zip[cd + 24] = 10;
  zip[cd + 25] = zip[cd + 26] = zip[cd + 27] = 0;
  testing::writeText(tmp_.path(), "lie.zip", zip);
  auto r = small.Add("A", "lie.zip", tmp_.path() / "lie.zip", "", "", "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "too large");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(AppsTest, AtMostFiveThousandNames) {
  std::vector<ZipEntryToWrite> files{{"index.html", "<p>", false}};
  // With index.html the loop's 4999 names make exactly 5000, which passes; one more makes 5001.
  // The files are empty, which keeps the size limit out of play.
  for (int i = 1; i < 5000; i++) files.push_back({"f/" + std::to_string(i), "", false});
  ASSERT_TRUE(add("ok.zip", makeZip(files)));
  files.push_back({"one-more", "", false});
  auto r = add("over.zip", makeZip(files));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "bad path in zip");
  EXPECT_EQ(leftovers().size(), 1u);
}

TEST_F(AppsTest, TheTwoHundredAndFirstAppIsRefused) {
  // All of them carry the same name, which is no ground for refusal.
  for (int i = 0; i < 200; i++) ASSERT_TRUE(add("a.html", "<p>"));
  auto r = add("a.html", "<p>");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "too many apps");
  EXPECT_EQ(leftovers().size(), 200u);
}

TEST_F(AppsTest, UpdateChangesOnlyWhatIsPresentAndValid) {
  auto app = add("a.html", "<p>", "Old", "#112233", "x", "data:image/png;base64,AAAA");
  ASSERT_TRUE(app);
  EXPECT_EQ(apps_.Update("000000000000", {}).error().message(), "not found");
  // A name with nothing left after cleaning and an invalid colour are ignored here. Add treats
  // them differently: the empty name is an error and a bad colour becomes the default.
  ASSERT_TRUE(apps_.Update(app->ID, TileChange{" \x01 ", std::nullopt, std::nullopt, "red"}));
  UserApp now = apps_.List().at(0);
  EXPECT_EQ(now.Name, "Old");
  EXPECT_EQ(now.Color, "#112233");
  EXPECT_EQ(now.Icon, "data:image/png;base64,AAAA");
  // This icon is present but not valid Base64, which clears the old one instead of keeping it as a
  // bad colour would.
  ASSERT_TRUE(apps_.Update(app->ID, TileChange{"New", "data:image/png;base64,@", "", "#ABCDEF"}));
  now = apps_.List().at(0);
  EXPECT_EQ(now.Name, "New");
  EXPECT_EQ(now.Icon, "");
  EXPECT_EQ(now.Emoji, "");
  EXPECT_EQ(now.Color, "#ABCDEF");
  // Left out when empty.
  EXPECT_EQ(readFile(dir() / "apps.json")->find("icon"), std::string::npos);
}

TEST_F(AppsTest, DeleteRemovesEntryAndFiles) {
  auto a = add("a.html", "<p>");
  auto b = add("b.html", "<p>");
  // An ID with path parts must be refused like an unknown one, because the ID also names the
  // folder that gets removed.
  EXPECT_EQ(apps_.Delete("../" + a->ID).error().message(), "not found");
  EXPECT_EQ(apps_.Delete("ffffffffffff").error().message(), "not found");
  ASSERT_TRUE(apps_.Delete(a->ID));
  EXPECT_EQ(apps_.List(), std::vector<UserApp>{*b});
  EXPECT_FALSE(fs::exists(dir() / a->ID));
  EXPECT_EQ(apps_.Delete(a->ID).error().message(), "not found");
}

TEST_F(AppsTest, OrderPutsNamedAppsFirstAndKeepsTheRestInOrder) {
  std::vector<std::string> ids;
  for (const char* n : {"a", "b", "c", "d"}) ids.push_back(add("x.html", "<p>", n)->ID);
  // From a, b, c, d the named c moves to the front; the unknown ID takes no place and is no error.
  ASSERT_TRUE(apps_.Order({ids[2], "ffffffffffff"}));
  std::vector<std::string> names;
  for (const auto& a : apps_.List()) names.push_back(a.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"c", "a", "b", "d"}));
  // Now from c, a, b, d: d and a lead in the order given, while c and b keep theirs.
  ASSERT_TRUE(apps_.Order({ids[3], ids[0]}));
  names.clear();
  for (const auto& a : apps_.List()) names.push_back(a.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"d", "a", "c", "b"}));
}

TEST_F(AppsTest, ListDropsBadIdsAndSweepRemovesOrphans) {
  auto kept = add("a.html", "<p>");
  std::string list = *readFile(dir() / "apps.json");
  // The list text ends in "]", so this position puts the extra entry inside the array.
  list.insert(list.size() - 1, R"(,{"id": "../../etc", "name": "x", "entry": "index.html", "added": 1})");
  testing::writeText(dir(), "apps.json", list);
  EXPECT_EQ(apps_.List(), std::vector<UserApp>{*kept});
  // This folder has a well-formed ID that no list entry names, so it is an orphan. "notes" below
  // has neither the form of an ID nor that of a temporary and has to stay.
  fs::create_directories(dir() / "abcdefabcdef" / "files");
  fs::create_directories(dir() / ".install-0123456789ab" / "files");
  testing::writeText(dir(), ".upload-1234.part", "half");
  testing::writeText(dir(), "notes", "not ours");
  apps_.sweep();
  auto left = leftovers();
  // Directory order is unspecified; once sorted, an ID comes before "notes", since its characters
  // go no further than "f".
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{kept->ID, "notes"}));
}

TEST(AppsList, EncodesLikeTheStoreFormat) {
  UserApp a{"0123456789ab", "N", "index.html", "", "", "#ff6a00", 5};
  // The text is compared byte for byte: one space of indentation per level, with the empty icon
  // and emoji left out.
  EXPECT_EQ(encodeApps({a}),
            "[\n {\n  \"id\": \"0123456789ab\",\n  \"name\": \"N\",\n  \"entry\": \"index.html\",\n"
            "  \"color\": \"#ff6a00\",\n  \"added\": 5\n }\n]");
  EXPECT_EQ(decodeApps(encodeApps({a})), std::vector<UserApp>{a});
  EXPECT_EQ(encodeApps({}), "[]");
}

}  // namespace
}  // namespace velmora::apps
