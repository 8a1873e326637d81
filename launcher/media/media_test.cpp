// Roots, listing, the cache and ID resolution of a library, on real folders.
#include "launcher/media/media.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "base/file.h"
#include "base/path.h"
#include "launcher/media/testing/library_fixture.h"
#include "platform/atomic_write.h"
#include "platform/file_ops.h"
#include "platform/system.h"
#include "tests/support/audio_tag_fixtures.h"
#include "tests/support/os_helpers.h"

namespace velmora::media {
namespace {
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::LibraryFixture;
using testing::makeFile;

std::vector<std::string> strings(std::initializer_list<fs::path> paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.string());
  return out;
}

// Items directly in a root have an empty Folder and come out as the bare name; deeper ones as
// "Sub/new.webm", so one string pins both place and order.
std::vector<std::string> names(const std::vector<MediaItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.Folder.empty() ? i.Name : i.Folder + "/" + i.Name);
  return out;
}

// Goes round SetRoots, so lists it would refuse (relative entries, numbers) still reach the
// loader. A failed ASSERT here returns from this helper, not from the calling test.
void writeRoots(const fs::path& conf, const Json& roots) {
  ASSERT_TRUE(writeFileAtomic(conf, encodeJson(Json{{"roots", roots}})));
}

// Each f.video() builds a new library over the same media.json, so every expectation shows what is
// read from the file, not what an earlier object remembers.
TEST(MediaRoots, DefaultFolderLegacyRootsAndTheUploadFolder) {
  LibraryFixture f;
  // No roots file: the default known folder, which already holds the upload folder.
  EXPECT_EQ(f.video()->Roots(), strings({f.videos()}));

  // A single legacy root (the profile's Downloads) gives way to the default.
  writeRoots(f.data / "media.json", {(f.home / "Downloads").string()});
  EXPECT_EQ(f.video()->Roots(), strings({f.videos()}));

  // Two roots, one of them legacy: both kept, and the upload folder is added.
  fs::path other = f.tmp.path() / "usb" / "films";
  // Neither folder is ever created, yet both stay in the list: loading does not require a root to
  // exist. The "/./x/.." tail is cleaned away, so the second root reads back as plain "films".
  writeRoots(f.data / "media.json", {(f.home / "Downloads").string(), other.string() + "/./x/.."});
  EXPECT_EQ(f.video()->Roots(), strings({f.home / "Downloads", other, f.uploads()}));

  // Relative entries and broken files are no roots; a broken file is left alone.
  writeRoots(f.data / "media.json", {"relative/films", 7});
  EXPECT_EQ(f.video()->Roots(), strings({f.videos()}));
  ASSERT_TRUE(writeFileAtomic(f.data / "music.json", "{not json"));
  EXPECT_EQ(f.library("music")->Roots(), strings({f.home / "Music"}));
  EXPECT_EQ(readFile(f.data / "music.json").value_or(""), "{not json");
}

// The stick counts as removable because the fixture's removableDrive looks the path up in
// f.removable; the set must hold the path in the form the library passes on.
TEST(MediaRoots, FolderReportMarksUploadRemovableAndCustom) {
  LibraryFixture f;
  fs::path stick = f.tmp.path() / "stick";
  fs::create_directories(stick);
  f.removable.insert(stick.string());
  auto m = f.video();
  ASSERT_TRUE(m->SetRoots({stick.string()}));
  OrderedJson r = m->folderState();
  EXPECT_EQ(r["ok"], true);
  EXPECT_EQ(r["default"], f.videos().string());
  EXPECT_EQ(r["custom"], true);
  ASSERT_EQ(r["folders"].size(), 2u);
  // Comparing the dumped text pins the key order and the keys left out: this entry has no
  // "upload", the next one no "removable".
  EXPECT_EQ(r["folders"][0].dump(),
            OrderedJson({{"path", stick.string()}, {"ok", true}, {"removable", true}}).dump());
  // Nothing in this test creates Videos/Velmora, so the added upload folder is reported with "ok"
  // false rather than dropped.
  EXPECT_EQ(r["folders"][1].dump(),
            OrderedJson({{"path", f.uploads().string()}, {"ok", false}, {"upload", true}}).dump());

  ASSERT_TRUE(m->ResetRoots());
  r = m->folderState();
  EXPECT_EQ(r["custom"], false);
  // The default folder holds the upload folder, so the upload folder gets no entry of its own: one
  // folder here against two above.
  EXPECT_EQ(r["folders"].size(), 1u);
}

TEST(MediaRoots, SetRootsRefusesBadListsAndLeavesTheRootsAlone) {
  LibraryFixture f;
  auto m = f.video();
  std::vector<std::string> many;
  // All 33 folders exist, so the first case can fail on the count alone and not on a missing
  // folder.
  for (int i = 0; i < 33; i++) {
    fs::create_directories(f.tmp.path() / "d" / std::to_string(i));
    many.push_back((f.tmp.path() / "d" / std::to_string(i)).string());
  }
  struct Case {
    std::vector<std::string> roots;
    std::string error;
  } cases[] = {
      {many, "1-32 folders"},
      {{}, "1-32 folders"},
      {{"films"}, "absolute path required"},
      {{(f.tmp.path() / "missing").string()}, "not a folder: " + (f.tmp.path() / "missing").string()},
      {{makeFile(f.tmp.path() / "file.mp4").string()},
       "not a folder: " + (f.tmp.path() / "file.mp4").string()},
  };
  for (const auto& c : cases) {
    auto s = m->SetRoots(c.roots);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message(), c.error);
  }
  EXPECT_EQ(m->Roots(), strings({f.videos()}));
  // The checks come before the save: a refused list must not leave a roots file, or the library
  // would stop using its default folder.
  EXPECT_FALSE(fs::exists(f.data / "media.json"));

  // 33 less one is 32, the longest list accepted.
  many.pop_back();
  ASSERT_TRUE(m->SetRoots(many));
  // userRoots gives back just what was set; Roots may append the upload folder, as the first test
  // shows.
  EXPECT_EQ(m->userRoots(), many);
  // 0600 is read and write for the owner alone.
  EXPECT_EQ(velmora::testing::modeOf(f.data / "media.json"), velmora::testing::expectedMode(fs::perms(0600)));
  auto text = readFile(f.data / "media.json");
  ASSERT_TRUE(text);
  EXPECT_THAT(*text, ::testing::StartsWith("{\n  \"roots\": [\n    \""));
}

TEST(MediaRoots, PicksAddReplaceAndKeepMissingRoots) {
  LibraryFixture f;
  auto m = f.library("music");
  fs::path a = f.tmp.path() / "a", b = f.tmp.path() / "b", gone = f.tmp.path() / "gone";
  fs::create_directories(a);
  fs::create_directories(b);
  fs::create_directories(gone);
  // This pick takes the place of the default Music folder, which is absent from the list checked
  // below. The picks made with true are appended in the order they come.
  ASSERT_TRUE(m->applyPick(a.string(), false));
  ASSERT_TRUE(m->applyPick(gone.string(), true));
  // SetRoots refuses a folder that does not exist. Adding b must therefore check the new folder
  // alone; checking the whole list again would fail on this one and make an unplugged drive block
  // every later pick.
  fs::remove(gone);  // an unplugged drive
  ASSERT_TRUE(m->applyPick(b.string(), true));
  EXPECT_EQ(m->Roots(), strings({a, gone, b}));
  // The trailing "/" makes the text differ from the stored root, so the duplicate is found after
  // the path is cleaned, not by comparing raw strings.
  ASSERT_TRUE(m->applyPick(a.string() + "/", true)) << "already a root: nothing changes";
  EXPECT_EQ(m->Roots(), strings({a, gone, b}));

  ASSERT_TRUE(m->removeRoot(b.string()));
  EXPECT_EQ(m->Roots(), strings({a, gone})) << "the missing root stays";
  // A newly picked folder has to exist, unlike one already in the list.
  EXPECT_FALSE(m->applyPick((f.tmp.path() / "nope").string(), true));

  // A root that is gone from disk can still be removed, so removal must not depend on finding the
  // folder.
  ASSERT_TRUE(m->removeRoot(gone.string()));
  ASSERT_TRUE(m->removeRoot(a.string()));
  EXPECT_FALSE(fs::exists(f.data / "music.json")) << "removing the last root forgets them all";
  EXPECT_EQ(m->Roots(), strings({f.home / "Music"}));
}

// Starts from a full list and picks a folder that exists and is not yet a root, which leaves the
// limit as the one reason to refuse.
TEST(MediaRoots, AThirtyThirdPickedRootIsRefused) {
  LibraryFixture f;
  auto m = f.library("images");
  std::vector<std::string> roots;
  for (int i = 0; i < 33; i++) {
    fs::create_directories(f.tmp.path() / std::to_string(i));
    roots.push_back((f.tmp.path() / std::to_string(i)).string());
  }
  // The braces build a vector from two iterators: the first 32 of the 33 folders, leaving the last
  // one for the pick.
  ASSERT_TRUE(m->SetRoots({roots.begin(), roots.begin() + 32}));
  auto s = m->applyPick(roots.back(), true);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "1-32 folders");
  // Still 32: the refused pick changed nothing, and the images library appends no upload folder
  // that would make it 33.
  EXPECT_EQ(m->Roots().size(), 32u);
}

// Twenty threads take out roots 1 to 20 of 21. A removal reads the list and stores a shorter one;
// if two could start from the same list, the later store would bring back the root the other had
// removed. Root 0 stays, since removing the last root deletes the file that is read back at the
// end.
TEST(MediaRoots, ConcurrentRemovalsLoseNoneAndTheFileStaysWhole) {
  LibraryFixture f;
  auto m = f.library("ebooks");
  std::vector<std::string> roots;
  for (int i = 0; i < 21; i++) {
    fs::create_directories(f.tmp.path() / ("r" + std::to_string(i)));
    roots.push_back((f.tmp.path() / ("r" + std::to_string(i))).string());
  }
  ASSERT_TRUE(m->SetRoots(roots));
  std::vector<std::jthread> removers;
  // i is captured by value because the loop goes on changing it while the threads run; roots and m
  // are shared by reference and must outlive them.
  for (int i = 1; i < 21; i++) removers.emplace_back([&, i] { EXPECT_TRUE(m->removeRoot(roots[i])); });
  // Destroying a jthread joins it, so every removal has ended before the list is read.
  removers.clear();
  EXPECT_EQ(m->Roots(), std::vector<std::string>{roots[0]});
  // What a fresh process reads back is the same list.
  EXPECT_EQ(f.library("ebooks")->Roots(), std::vector<std::string>{roots[0]});
}

TEST(MediaTypes, KindByLibraryTable) {
  LibraryFixture f;
  auto video = f.video();
  auto music = f.library("music");
  auto images = f.library("images");
  auto books = f.library("ebooks");
  struct Case {
    Media* m;
    std::string name, kind, mime;
  } cases[] = {
      {video.get(), "a.MP4", "video", "video/mp4"},
      {video.get(), "b.flac", "audio", "audio/flac"},
      {video.get(), "c.jpg", "", ""},
      {video.get(), "dir.mp4/file", "", ""},
      {video.get(), "dir.mp4\\file", "", ""},
      {music.get(), "x.Opus", "audio", "audio/ogg"},
      {music.get(), "x.mp4", "", ""},
      {images.get(), "p.svg", "image", "image/svg+xml"},
      {books.get(), "b.epub", "book", "application/epub+zip"},
      {books.get(), "noext", "", ""},
  };
  for (const auto& c : cases) {
    MediaKind k = c.m->kind(c.name);
    EXPECT_EQ(k.kind, c.kind) << c.name;
    EXPECT_EQ(k.mime, c.mime) << c.name;
  }
}

TEST(MediaList, WalksNewestFirstSkippingHiddenFoldersAndOtherFiles) {
  LibraryFixture f;
  fs::path root = f.tmp.path() / ".films";  // a root's own dot does not hide it
  makeFile(root / "b.mp4", "bb", 100);
  makeFile(root / "a.mp4", "a", 100);  // same time as b: walk order (a before b) kept
  makeFile(root / "Sub" / "new.webm", "n", 300);
  makeFile(root / "Sub" / "notes.txt", "t", 400);
  makeFile(root / ".cache" / "hidden.mp4", "h", 500);
  makeFile(root / "song.mp3", "s", 200);
  auto m = f.video();
  ASSERT_TRUE(m->SetRoots({root.string()}));
  auto items = m->List();
  // Times run 300, 200, 100, 100. The text file (400) and the file in .cache (500) are newer than
  // all of these and would head the list if they were let in.
  EXPECT_THAT(names(items), ElementsAre("Sub/new.webm", "song.mp3", "a.mp4", "b.mp4"));
  const MediaItem& n = items[0];
  EXPECT_EQ(n.Folder, "Sub");
  EXPECT_EQ(n.Root, 0);
  // makeFile takes seconds and Mtime is in milliseconds: 300 becomes 300000.
  EXPECT_EQ(n.Mtime, 300000);
  EXPECT_EQ(n.Kind, "video");
  EXPECT_TRUE(n.Playable);
  // The ID is made from the root's index and the path below that root with "/" separators, so it
  // can be computed without the item.
  EXPECT_EQ(n.ID, mediaID(0, "Sub/new.webm"));
  EXPECT_EQ(items[1].Kind, "audio");
  EXPECT_EQ(items[3].Size, 2);
}

// Listing the links would show a.mp4 twice and bring in b.mp4 from outside the root. Listing is
// stricter than Resolve, which does follow a link whose target is a library file inside the root.
TEST(MediaList, LinksAreLeftOut) {
  LibraryFixture f;
  fs::path root = f.tmp.path() / "films";
  makeFile(root / "a.mp4");
  makeFile(f.tmp.path() / "elsewhere" / "b.mp4");
  fs::create_symlink(root / "a.mp4", root / "link.mp4");
  fs::create_symlink(f.tmp.path() / "elsewhere", root / "Linked");
  auto m = f.video();
  ASSERT_TRUE(m->SetRoots({root.string()}));
  EXPECT_THAT(names(m->List()), ElementsAre("a.mp4"));
}

// The roots are unplugged (0), films (1) and the appended upload folder (2). IDs carry the index,
// so a missing root must keep its number; if films moved up to 0, IDs already handed out would
// name files in another folder.
TEST(MediaList, UploadsAreMarkedAndMissingRootsKeepTheirIndex) {
  LibraryFixture f;
  fs::path gone = f.tmp.path() / "unplugged";
  fs::path films = f.tmp.path() / "films";
  fs::create_directories(gone);
  makeFile(films / "a.mkv");
  makeFile(f.uploads() / "up.mp4");
  auto m = f.video();
  ASSERT_TRUE(m->SetRoots({gone.string(), films.string()}));
  fs::remove(gone);
  auto items = m->List();
  ASSERT_EQ(items.size(), 2u);
  // Both files have makeFile's default time, so newest-first does not settle their order and the
  // loop goes by name.
  for (const auto& i : items) {
    if (i.Name == "a.mkv") {
      EXPECT_EQ(i.Root, 1);
      EXPECT_EQ(i.Lib, "");
      EXPECT_FALSE(i.Playable) << "the browser does not play Matroska in place";
    } else {
      EXPECT_EQ(i.Root, 2);
      EXPECT_EQ(i.Lib, "Uploads");
    }
  }
  // A root that holds the upload folder marks the files inside it.
  ASSERT_TRUE(m->SetRoots({f.home.string()}));
  items = m->List();
  // films lies beside home, not in it, so a.mkv drops out and the upload is the one file left.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].Folder, "Videos/Velmora");
  EXPECT_EQ(items[0].Lib, "Uploads");
}

TEST(MediaList, MusicItemsCarryTheirTags) {
  LibraryFixture f;
  using namespace fixtures;
  // TIT2, TPE1 and APIC are the ID3v2 frames for title, artist and attached picture; they feed
  // Title, Artist and Art.
  std::string song = tag(3, frame(3, "TIT2", text("Laul")) + frame(3, "TPE1", text("Ann")) +
                                frame(3, "APIC", apic("image/png", "", "PNG")));
  makeFile(f.home / "Music" / "laul.mp3", song);
  // The name says Ogg but the bytes are plain filler. A file without readable tags must still be
  // listed, with empty fields.
  makeFile(f.home / "Music" / "plain.ogg", std::string(300, 'o'));
  auto items = f.library("music")->List();
  ASSERT_EQ(items.size(), 2u);
  for (const auto& i : items) {
    if (i.Name == "laul.mp3") {
      EXPECT_EQ(i.Title, "Laul");
      EXPECT_EQ(i.Artist, "Ann");
      EXPECT_TRUE(i.Art);
    } else {
      EXPECT_EQ(i.Title, "");
      EXPECT_FALSE(i.Art);
    }
  }
}

// 125 folders of 200 files make 25000, which is 5000 over the cap of one root. The big root gives
// 20000 items and the small one adds 1, hence 20001; a count shared by both roots would stop at
// 20000.
TEST(MediaList, EachRootStopsAtTwentyThousandFiles) {
  LibraryFixture f;
  fs::path big = f.tmp.path() / "big";
  fs::path small = f.tmp.path() / "small";
  // The cap counts the whole tree of a root. Folders of a few hundred files each: Wine looks
  // a new name up against the whole folder, which would make one folder of 25000 slow to fill.
  for (int d = 0; d < 125; d++) {
    const fs::path folder = big / ("d" + std::to_string(d));
    fs::create_directories(folder);
    for (int i = 0; i < 200; i++) {
      std::FILE* file = openFile(folder / ("f" + std::to_string(i) + ".mp4"), "wb");
      ASSERT_NE(file, nullptr);
      std::fclose(file);
    }
  }
  makeFile(small / "one.mp4");
  auto m = f.video();
  ASSERT_TRUE(m->SetRoots({big.string(), small.string()}));
  auto items = m->List();
  EXPECT_EQ(items.size(), 20001u) << "the second root has its own count";
}

TEST(MediaPaths, AUserFolderNamedJuriKeepsEveryNameWhole) {
  LibraryFixture f;
  const fs::path home = f.tmp.path() / utf8Path("J\xc3\xbcri");
  const fs::path films = home / "Videos";
  const fs::path night = films / utf8Path("S\xc3\xa4rg") / utf8Path("\xc3\xb6\xc3\xb6.mp4");
  makeFile(night, "night");
  // Built with newMedia because the fixture's video() would use f.home, whose path is not the one
  // under test.
  auto m = newMedia(f.data / "media.json", home, f.env());
  // Paths are compared through pathToUtf8 and not string(), which on Windows converts to the
  // system's code page and can lose such letters.
  EXPECT_EQ(m->Roots(), std::vector<std::string>{pathToUtf8(films)});
  EXPECT_EQ(m->folderState()["default"], pathToUtf8(films));

  bool sent = false;
  // Plays the request body for SaveUpload: four bytes on the first call, then 0, which means the
  // end. A reader that never returned 0 would keep SaveUpload going until its size limit.
  auto once = [&sent](char* buf, size_t max) -> Result<size_t> {
    if (sent || max < 4) return size_t{0};
    sent = true;
    std::memcpy(buf, "clip", 4);
    return size_t{4};
  };
  auto up = m->SaveUpload("\xc3\xb5htu.mp4", once);
  ASSERT_TRUE(up) << up.error().message();
  EXPECT_EQ(up->second, "\xc3\xb5htu.mp4");
  EXPECT_EQ(readFile(films / "Velmora" / utf8Path("\xc3\xb5htu.mp4")).value_or(""), "clip");

  auto items = m->ListCached(false);
  ASSERT_EQ(items.size(), 2u);
  // The upload was written just now, while the other file carries makeFile's fixed past time, so
  // newest-first puts the upload at index 0.
  EXPECT_EQ(items[0].ID, up->first);
  EXPECT_EQ(items[0].Lib, "Uploads");
  EXPECT_EQ(items[1].Folder, "S\xc3\xa4rg");
  EXPECT_EQ(items[1].Name, "\xc3\xb6\xc3\xb6.mp4");
  auto opened = m->openItem(items[1].ID);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->path, night);
  // Five is the length of "night".
  EXPECT_EQ(opened->file->size(), 5u);

  auto key = m->keyPath(items[1].ID);
  ASSERT_TRUE(key);
  ASSERT_TRUE(m->Edits()->Set(*key, "Hilja", ""));
  EXPECT_EQ(m->ListCached(false)[1].CTitle, "Hilja");
  ASSERT_TRUE(m->SetRoots({pathToUtf8(films / utf8Path("S\xc3\xa4rg"))}));
  EXPECT_EQ(m->userRoots(), std::vector<std::string>{pathToUtf8(films / utf8Path("S\xc3\xa4rg"))});
  // The narrower root no longer holds Videos/Velmora, so the upload folder is appended as a root
  // and each of the two gives one file.
  EXPECT_EQ(m->List().size(), 2u) << "the picked folder and the upload folder";
}

// The fake clock moves 29 s and then 2 s: at 29 the first walk is still used, at 31 it is past the
// 30 s limit. Each new file shows whether a walk took place, as the count grows only then.
TEST(MediaCache, ReusedForThirtySecondsUnlessForcedOrInvalidated) {
  LibraryFixture f;
  makeFile(f.videos() / "a.mp4");
  auto m = f.video();
  EXPECT_EQ(m->ListCached(false).size(), 1u);
  makeFile(f.videos() / "b.mp4");
  EXPECT_EQ(m->ListCached(false).size(), 1u) << "cached";
  f.clock.advance(std::chrono::seconds(29));
  EXPECT_EQ(m->ListCached(false).size(), 1u);
  f.clock.advance(std::chrono::seconds(2));
  EXPECT_EQ(m->ListCached(false).size(), 2u) << "older than 30 s";
  makeFile(f.videos() / "c.mp4");
  EXPECT_EQ(m->ListCached(true).size(), 3u) << "forced";
  makeFile(f.videos() / "d.mp4");
  m->invalidate();
  EXPECT_EQ(m->ListCached(false).size(), 4u) << "invalidated";
  // A change of roots walks again at once.
  fs::path other = f.tmp.path() / "other";
  makeFile(other / "x.mp4");
  ASSERT_TRUE(m->SetRoots({other.string()}));
  // One file, not five: the cached items of the old root are gone although no time has passed.
  EXPECT_EQ(m->ListCached(false).size(), 1u);

  // An empty walk counts as filled.
  LibraryFixture g;
  auto e = g.video();
  EXPECT_TRUE(e->ListCached(false).empty());
  makeFile(g.videos() / "late.mp4");
  // An empty list has to be cached as well, so "filled" must be kept apart from "has items";
  // otherwise an empty library would walk its folders on every call.
  EXPECT_TRUE(e->ListCached(false).empty());
}

// The clock stands still, so the second call works from the first walk. If edits were stored in
// the cached items during the walk, the new title would show only after the next one.
TEST(MediaCache, EditsAreMergedAfterTheCachedWalk) {
  LibraryFixture f;
  makeFile(f.videos() / "Sub" / "a.mp4");
  auto m = f.video();
  auto first = m->ListCached(false);
  ASSERT_EQ(first.size(), 1u);
  auto key = m->keyPath(first[0].ID);
  ASSERT_TRUE(key);
  ASSERT_TRUE(m->Edits()->Set(*key, "Mine", "About"));
  auto again = m->ListCached(false);
  EXPECT_EQ(again[0].CTitle, "Mine") << "no new walk needed";
  EXPECT_EQ(again[0].Desc, "About");
}

TEST(MediaID, ExampleAndMalformedIDs) {
  // The index, a dot, then the relative path in base64url without padding: 12 bytes of path make
  // 16 characters.
  EXPECT_EQ(mediaID(0, "Movies/a.mp4"), "0.TW92aWVzL2EubXA0");
  auto p = parseMediaID("0.TW92aWVzL2EubXA0");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->root, 0u);
  EXPECT_EQ(p->rel, "Movies/a.mp4");
  // The index must be plain digits, without sign or space and not too long, and the path must not
  // be empty. Padding with "=" and the "/" of ordinary base64 are refused, so a second spelling of
  // the same ID does not pass.
  for (std::string bad : {"", ".TW92", "0", "0.", "-1.TW92aWVzL2EubXA0", "+0.TW92aWVzL2EubXA0", "x.TW92",
                          "0.TW92aWVzL2EubXA0=", "0.Zg==", "0.TW9/", "0.AA", "1234567890.Zg", " 0.Zg"}) {
    EXPECT_FALSE(parseMediaID(bad)) << bad;
  }
}

// Resolving and opening an item, over a root with traps beside the real files.
struct EscapesFixture {
  // Must stay the first member: root and outside are built from its temporary folder, and m uses
  // its clock and picker, so it has to be created before them and destroyed after them.
  LibraryFixture f;
  fs::path root = f.tmp.path() / "root";
  fs::path outside = f.tmp.path() / "outside";
  std::unique_ptr<Media> m;

  EscapesFixture() {
    makeFile(root / "Movies" / "a.mp4", "movie");
    makeFile(root / "page.html", "<script>");
    makeFile(root / "notes.txt");
    makeFile(outside / "secret.mp4");
    makeFile(outside / "page.html");
    // A folder with a clip's extension: the name alone would pass the type check.
    fs::create_directories(root / "dir.mp4");
    m = f.video();
  }
  // Each name is not found, and opening it fails the same way.
  void expectNotFound(const std::vector<std::string>& rels) {
    // Makes root the library's folder 0, the index in the IDs below. A failed ASSERT leaves this
    // helper, while the calling test goes on.
    ASSERT_TRUE(m->SetRoots({root.string()}));
    for (const std::string& rel : rels) {
      auto r = m->Resolve(mediaID(0, rel));
      ASSERT_FALSE(r) << rel;
      // The same message for a file outside, a wrong type and a missing name, so the answer does
      // not tell which of them it was.
      EXPECT_EQ(r.error().message(), "not found");
      EXPECT_FALSE(m->openItem(mediaID(0, rel))) << rel;
    }
  }
  // Each name resolves to target and opens it.
  void expectServes(const std::vector<std::string>& rels, const fs::path& target) {
    ASSERT_TRUE(m->SetRoots({root.string()}));
    for (const std::string& rel : rels) {
      auto resolved = m->Resolve(mediaID(0, rel));
      ASSERT_TRUE(resolved) << rel;
      // The resolved path is the final one, with "." parts and links already worked out.
      EXPECT_EQ(*resolved, target) << rel;
      auto opened = m->openItem(mediaID(0, rel));
      ASSERT_TRUE(opened) << rel;
      EXPECT_EQ(opened->path, target) << rel;
      // Both callers pass Movies/a.mp4 as target, and its text "movie" is five bytes; a target of
      // another length needs another number.
      EXPECT_EQ(opened->file->size(), 5u) << rel;
    }
  }
};

TEST(MediaResolve, EveryEscapeIsNotFound) {
  EscapesFixture x;
  x.expectServes({"Movies/a.mp4", "Movies/./a.mp4"}, x.root / "Movies" / "a.mp4");
  // secret.mp4 exists and has a video's extension, so its place outside the root is the one thing
  // that can refuse it. The absolute path even names a real library file and is refused for its
  // form. dir.mp4 fails as a folder, notes.txt and page.html by type.
  x.expectNotFound({"../outside/secret.mp4", "Movies/../../outside/secret.mp4",
                    x.root.string() + "/Movies/a.mp4", "notes.txt", "page.html", "dir.mp4", "missing.mp4",
                    "Movies/../..", "C:/Movies/a.mp4"});
  EXPECT_FALSE(x.m->Resolve(mediaID(1, "Movies/a.mp4"))) << "index equal to the number of roots";
  // On Windows "\" separates folders, so a file of this name cannot be made there.
  if (!platform::kWindowsPaths) {
    makeFile(x.root / "back\\slash.mp4", "bs");  // "\" is a name character on POSIX
    EXPECT_TRUE(x.m->Resolve(mediaID(0, "back\\slash.mp4")));
  }
}

TEST(MediaResolve, LinksResolveOnlyToLibraryFilesInsideTheRoot) {
  EscapesFixture x;
  fs::create_symlink(x.outside / "secret.mp4", x.root / "out.mp4");
  fs::create_symlink(x.root / "page.html", x.root / "clip.mp4");  // a clip's name, a page's type
  fs::create_symlink(x.outside, x.root / "Linked");
  fs::create_symlink(x.root / "Movies" / "a.mp4", x.root / "same.mp4");
  x.expectServes({"same.mp4"}, x.root / "Movies" / "a.mp4");
  // The key is the path under which the item is named, not the link's target, so an edit made on
  // same.mp4 does not land on a.mp4.
  EXPECT_EQ(x.m->keyPath(mediaID(0, "same.mp4")).value_or(""), x.root / "same.mp4") << "keyed before links";
  // Three different reasons: out.mp4 leads outside the root, Linked does so by way of a folder,
  // and clip.mp4 stays inside but its target is an .html file. The type must therefore be checked
  // again after links are followed.
  x.expectNotFound({"out.mp4", "Linked/secret.mp4", "clip.mp4"});
  // keyPath refuses what Resolve refuses, so no edit can be stored for such a name.
  EXPECT_FALSE(x.m->keyPath(mediaID(0, "out.mp4")));
}

TEST(MediaResolve, ARootTurnedIntoALinkServesNothingFromItsNewPlaceUntilLookedAtAgain) {
  LibraryFixture f;
  fs::path root = f.tmp.path() / "root";
  fs::path elsewhere = f.tmp.path() / "elsewhere";
  makeFile(root / "a.mp4", "old");
  makeFile(elsewhere / "a.mp4", "new");
  auto m = f.video();
  ASSERT_TRUE(m->SetRoots({root.string()}));
  // This first call makes the library remember where the root really lies; without it the check
  // after the swap would look the root up fresh and follow the link.
  ASSERT_TRUE(m->Resolve(mediaID(0, "a.mp4")));
  fs::rename(root, f.tmp.path() / "root.old");
  fs::create_symlink(elsewhere, root);
  // The name now leads into elsewhere, which is not under the remembered place, so it is treated
  // like any link out of the root.
  EXPECT_FALSE(m->Resolve(mediaID(0, "a.mp4"))) << "the root's resolved place is reused for 30 s";
  // One second past the 30, so the root is looked up again.
  f.clock.advance(std::chrono::seconds(31));
  auto now = m->Resolve(mediaID(0, "a.mp4"));
  ASSERT_TRUE(now) << "a root that is a link is followed";
  EXPECT_EQ(*now, elsewhere / "a.mp4");
}

}  // namespace
}  // namespace velmora::media
