// The user's titles, descriptions and thumbnails: text cleaning, keys and the store files.
#include "launcher/media/media_edits.h"

#include <gtest/gtest.h>

#include "base/file.h"
#include "platform/atomic_write.h"
#include "platform/system.h"
#include "tests/support/os_helpers.h"
#include "tests/support/temp_dir.h"

namespace velmora::media {
namespace {
namespace fs = std::filesystem;

// thumbType() looks at the signature alone, so these eight bytes and any filler pass as a PNG.
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "pixels";

// The split literals end a hex escape before a letter that would read as one more hex digit, like
// the "b" after \x01. The limit counts characters, not bytes: the first two characters of "Jüri"
// are three bytes. The last case trims U+3000, a blank outside ASCII.
TEST(MediaEdits, CleanTextKeepsOneLineTitlesAndLongDescriptions) {
  struct Case {
    std::string in;
    size_t limit;
    bool keepLf;
    std::string want;
  } cases[] = {
      {"  Summer\tholiday\nday two \r", 200, false, "Summer holiday day two"},
      {"line one\nline\ttwo\n", 5000, true, "line one\nline two"},
      {"a\x01"
       "b\x7F"
       "c\xFF\xFE"
       "d",
       200, false, "abcd"},
      {"J\xC3\xBC"
       "ri",
       2, false, "J\xC3\xBC"},
      {std::string(250, 'x'), 200, false, std::string(200, 'x')},
      {"\xE3\x80\x80wide space\xE3\x80\x80", 200, false, "wide space"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanText(c.in, c.limit, c.keepLf), c.want) << c.in;
}

TEST(MediaEdits, ThumbnailNamesAndFormats) {
  // The fixed value pins the naming: with another scheme, stored thumbnails would no longer be
  // found.
  EXPECT_EQ(thumbName("c:\\users\\ann\\videos\\a.mp4"), "ff63dd379cce4578bc39dcc4065739d3.img");
  // Windows names are the same file whatever their letter case, so its keys are folded.
  EXPECT_EQ(editKey("/home/ann/./Films/../Films/A.mp4"),
            platform::kWindowsPaths ? "\\home\\ann\\films\\a.mp4" : "/home/ann/Films/A.mp4");
  // The short inputs sit on both sides of the length checks: JPEG passes with four bytes and fails
  // with three, PNG passes with eight and fails with seven. The RIFF literals need an explicit
  // length, as their zero bytes would end them early.
  struct Case {
    std::string bytes, type;
  } cases[] = {
      {"\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"\xFF\xD8\xFF", ""},
      {kPng, "image/png"},
      {kPng.substr(0, 8), "image/png"},
      {kPng.substr(0, 7), ""},
      {std::string("RIFF\0\0\0\0WEBPVP8 ", 16), "image/webp"},
      {std::string("RIFF\0\0\0\0WEBP", 12), ""},
      {"GIF89a....", ""},
      {"<svg/>", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(thumbType(c.bytes), c.type) << c.bytes;
}

TEST(MediaEdits, SetThumbResetAndTheFilesOnDisk) {
  testing::TempDir tmp;
  FakeClock clock;
  // The folder "data" does not exist yet, so the first Set() has to create it.
  MediaEdits edits(tmp.path() / "data", "media", clock);
  const fs::path item = "/films/a.mp4";

  auto e = edits.Set(item, "Title\nline", "Desc\nline");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Title, "Title line");
  EXPECT_EQ(e->Desc, "Desc\nline");
  EXPECT_EQ(testing::modeOf(tmp.path() / "data" / "media-edits.json"),
            testing::expectedMode(fs::perms(0644)));

  auto bad = edits.SetThumb(item, std::string_view("GIF89a-not-accepted"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "unsupported image");

  auto t = edits.SetThumb(item, std::string_view(kPng));
  ASSERT_TRUE(t);
  // An exact match needs the clock to stand still between the store's reading and this one.
  EXPECT_EQ(
      t->Thumb,
      std::chrono::duration_cast<std::chrono::milliseconds>(clock.wallNow().time_since_epoch()).count());
  EXPECT_EQ(readFile(edits.thumbPath(item)).value_or(""), kPng);
  EXPECT_EQ(t->Title, "Title line") << "the title stays";

  // A fresh store reads what was saved.
  MediaEdits reread(tmp.path() / "data", "media", clock);
  auto got = reread.Get(item);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Thumb, t->Thumb);
  EXPECT_EQ(got->Desc, "Desc\nline");

  auto removed = edits.SetThumb(item, std::nullopt);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->Thumb, 0);
  EXPECT_FALSE(fs::exists(edits.thumbPath(item)));

  // Empty title and description without a thumbnail: the entry goes from the file.
  ASSERT_TRUE(edits.Set(item, " ", ""));
  // The title trims to nothing and the thumbnail went above, so put() drops the entry.
  EXPECT_FALSE(edits.Get(item));
  EXPECT_EQ(readFile(tmp.path() / "data" / "media-edits.json").value_or(""), "{}");

  // A thumbnail alone is enough to make an entry again, which Reset() then removes with its file.
  ASSERT_TRUE(edits.SetThumb(item, std::string_view(kPng)));
  ASSERT_TRUE(edits.Reset(item));
  EXPECT_FALSE(edits.Get(item));
  EXPECT_FALSE(fs::exists(edits.thumbPath(item)));
}

TEST(MediaEdits, BrokenStoreReadsAsEmptyAndIsReplacedOnTheNextChange) {
  testing::TempDir tmp;
  FakeClock clock;
  ASSERT_TRUE(writeFileAtomic(tmp.path() / "music-edits.json", "[broken"));
  MediaEdits edits(tmp.path(), "music", clock);
  // This first call reads the broken file and marks the store as loaded, so Set() starts from an
  // empty map.
  EXPECT_FALSE(edits.Get("/a.mp3"));
  ASSERT_TRUE(edits.Set("/a.mp3", "T", ""));
  auto doc = parseJson(readFile(tmp.path() / "music-edits.json").value_or(""));
  ASSERT_TRUE(doc);
  // Looked up through editKey(), since the stored key differs where paths fold case.
  EXPECT_EQ((*doc)[editKey("/a.mp3")]["title"], "T");
}

}  // namespace
}  // namespace velmora::media
