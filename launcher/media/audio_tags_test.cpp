/*
 * Builds small audio files in memory and checks the record the tag reader makes of them. The
 * fixture helpers put together ID3v2, ID3v1 and FLAC bytes; most tests pass these through read()
 * to readTags() and compare the fields, while the encoding table calls id3text() directly. Art is
 * checked by cutting the file at the reported offset and length, so a wrong offset fails even when
 * the length is right. The tests share no state and can run in any order.
 */
#include "launcher/media/audio_tags.h"

#include <gtest/gtest.h>

#include "tests/support/audio_tag_fixtures.h"

namespace velmora::media {
namespace {
using namespace fixtures;

// The source only views bytes, which is enough here: a temporary passed by the caller lives until
// the call returns, and the record owns its strings.
AudioTags read(const std::string& bytes) {
  BytesTagSource src(bytes);
  return readTags(src, bytes.size());
}

// Records how far into the file the reader looked.
class CountingSource final : public TagSource {
 public:
  // Keeps a view, so the string given must outlive the source.
  explicit CountingSource(std::string_view b) : inner_(b) {}
  size_t readAt(uint64_t offset, std::span<char> buf) override {
    size_t n = inner_.readAt(offset, buf);
    // Adds what was delivered, not what was asked for, so a large buffer at the end of the file
    // does not inflate the count.
    bytesRead += n;
    return n;
  }
  uint64_t bytesRead = 0;

 private:
  BytesTagSource inner_;
};

TEST(AudioTags, Id3v23Utf16TitleWithLittleEndianMark) {
  // The explicit length keeps the NULs, at which a plain literal would end: 2 bytes of mark plus 4
  // letters of 2 bytes make 10.
  std::string title = text(std::string("\xFF\xFE"
                                       "S\0o\0n\0g\0",
                                       10),
                           1);
  std::string file =
      tag(3, frame(3, "TIT2", title) + frame(3, "TPE1", text("Ann")) + frame(3, "TALB", text("Best")), 64) +
      std::string(200, 'x');
  AudioTags t = read(file);
  EXPECT_EQ(t.Title, "Song");
  EXPECT_EQ(t.Artist, "Ann");
  EXPECT_EQ(t.Album, "Best");
  EXPECT_EQ(t.ArtLen, 0);
}

// The surrogate case has no mark and is read as little-endian: 3D D8 00 DE gives D83D DE00, which
// is U+1F600. In the lone surrogate case the literal is split because "a" is a hex digit and would
// otherwise join the \xD8 escape.
TEST(AudioTags, TextEncodings) {
  struct Case {
    std::string data, want;
  } cases[] = {
      {text("J\xFCri"), "J\xC3\xBCri"},                                   // ISO 8859-1
      {text("  J\xC3\xBCri  ", 3), "J\xC3\xBCri"},                        // UTF-8, trimmed
      {text(std::string("\0S\0o", 4), 2), "So"},                          // UTF-16 big-endian
      {text(std::string("\xFE\xFF\0S\0o", 6), 1), "So"},                  // mark overrides
      {text(std::string("\x3D\xD8\x00\xDE", 4), 1), "\xF0\x9F\x98\x80"},  // surrogate pair
      {text(std::string("\x00\xD8"
                        "a",
                        3),
            1),
       "\xEF\xBF\xBD"},                        // lone surrogate, odd byte
      {text(std::string("ab\0cd", 5)), "ab"},  // cut at NUL
      {text("x", 9), "x"},                     // unknown: Latin-1
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(id3text(c.data), c.want) << c.want;
}

TEST(AudioTags, Id3v22And24AndExtendedHeaders) {
  // The 7 bytes before the image are the encoding, the three-letter format, the picture type and
  // the description "d" with its NUL.
  std::string v22 = tag(2, frame(2, "TT2", text("Old")) + frame(2, "TP1", text("Band")) +
                               frame(2, "PIC",
                                     std::string("\0JPG\x03"
                                                 "d\0",
                                                 7) +
                                         "IMAGE"));
  AudioTags t = read(v22);
  EXPECT_EQ(t.Title, "Old");
  EXPECT_EQ(t.Artist, "Band");
  EXPECT_EQ(t.ArtMime, "image/jpeg") << "image/jpg is read as image/jpeg";
  EXPECT_EQ(v22.substr(static_cast<size_t>(t.ArtOff), static_cast<size_t>(t.ArtLen)), "IMAGE");

  // 2.4: synchsafe frame sizes (a 200-byte frame needs two synchsafe bytes) and an
  // extended header whose size counts itself.
  std::string longTitle(199, 'a');
  std::string ext4 = synchsafe(6) + std::string("\x01\x00", 2);
  // A size of 200 is stored synchsafe as 01 48 (1 * 128 + 72). Read as plain big-endian it would
  // be 328 and run past the frame.
  t = read(tag(4, ext4 + frame(4, "TIT2", text(longTitle)), 0, 0x40));
  EXPECT_EQ(t.Title, longTitle);
  // 2.3: the extended header's size does not count its own four bytes.
  std::string ext3 = be(6, 4) + std::string(6, '\0');
  // Here 10 bytes must be skipped, 4 of size and 6 counted by it. Under the 2.4 rule the reader
  // would stop 4 bytes short of the title frame.
  t = read(tag(3, ext3 + frame(3, "TIT2", text("Three")), 0, 0x40));
  EXPECT_EQ(t.Title, "Three");
}

TEST(AudioTags, PictureFramesGiveOffsetAndLengthOnly) {
  std::string image(70000, '\xAB');
  std::string desc = std::string("c\0o\0v\0", 6);
  std::string body = frame(3, "TIT2", text("T")) + frame(3, "APIC", apic("image/png", desc, image, 1)) +
                     frame(3, "APIC", apic("image/gif", "second", "GIF"));
  std::string file = tag(3, body);
  CountingSource src(file);
  AudioTags t = readTags(src, file.size());
  EXPECT_EQ(t.ArtMime, "image/png") << "the first picture wins";
  EXPECT_EQ(t.ArtLen, 70000);
  EXPECT_EQ(file.substr(static_cast<size_t>(t.ArtOff), 70000), image);
  // The bound leaves room for headers and the first piece of each frame, yet lies far below the
  // 70000 bytes of the image.
  EXPECT_LT(src.bytesRead, 10000u) << "the picture's bytes are not read";

  t = read(tag(3, frame(3, "APIC", apic("jpg", "", "IMG"))));
  EXPECT_EQ(t.ArtMime, "image/jpeg") << "a type without image/ is taken for JPEG";
  t = read(tag(3, frame(3, "APIC", std::string("\0image/png", 10))));
  EXPECT_EQ(t.ArtLen, 0) << "no NUL after the type: skipped";

  // Types and descriptions longer than the first piece read, narrow and wide.
  std::string longType = "image/" + std::string(300, 'x');
  std::string wideDesc;
  for (int i = 0; i < 301; i++) wideDesc += std::string("d\0", 2);
  for (const std::string& data :
       {apic(longType, "short", "ART"), apic("image/png", std::string(500, 'n'), "ART"),
        apic("image/png", wideDesc, "ART", 1), apic("image/png", "\0", "ART", 2)}) {
    std::string longFile = tag(3, frame(3, "APIC", data));
    t = read(longFile);
    // Ends the test here if no art was found, before the offset is used to cut the file.
    ASSERT_GT(t.ArtLen, 0);
    EXPECT_EQ(longFile.substr(static_cast<size_t>(t.ArtOff), static_cast<size_t>(t.ArtLen)), "ART");
  }
  // The type must come back whole, all 306 characters, although it does not fit in the first
  // piece.
  EXPECT_EQ(read(tag(3, frame(3, "APIC", apic(longType, "", "A")))).ArtMime, longType);
}

TEST(AudioTags, Id3v1FallbackAndItsRules) {
  std::string v2 = tag(3, frame(3, "TPE1", text("V2 artist")));
  // The ID3v2 tag has an artist but no title, and the trailer is still used; the artist it held is
  // lost.
  AudioTags t = read(v2 + std::string(300, 'x') + id3v1("One  ", "Old artist", ""));
  EXPECT_EQ(t.Title, "One");
  EXPECT_EQ(t.Artist, "Old artist") << "ID3v1 replaces every field";
  EXPECT_EQ(t.Album, "");

  // A tag of size 0 is ignored and the trailer read.
  t = read(std::string("ID3\x03\0\0\0\0\0\0", 10) + std::string(200, 'x') + id3v1("Zero", "", ""));
  EXPECT_EQ(t.Title, "Zero");
  EXPECT_EQ(read(std::string(100, 'x')), AudioTags{}) << "a short file without tags";
  // Shorter than the 10-byte ID3v2 header, so the marker alone must not count as a tag.
  EXPECT_EQ(read("ID3"), AudioTags{});
}

TEST(AudioTags, FramesPastTheReadCapAreCut) {
  // A text frame that ends past the first MiB of the tag gives empty text and ends reading.
  std::string big = text(std::string(kId3ReadCap, 'b'));
  std::string file =
      tag(3, frame(3, "TIT2", text("First")) + frame(3, "TIT2", big) + frame(3, "TPE1", text("Never")));
  AudioTags t = read(file);
  // "First" was read and then replaced by the cut frame's empty text: a later text frame overrides
  // an earlier one, whereas the first picture is kept.
  EXPECT_EQ(t.Title, "");
  EXPECT_EQ(t.Artist, "");
}

TEST(AudioTags, FlacCommentsAndPicture) {
  std::string image = "PNGDATA";
  // Keys match in any case, and entries with an empty key or no "=" are passed over without ending
  // the list. The picture block is flagged as last, so the 50 bytes after it are audio, not
  // another block.
  std::string file =
      "fLaC" + flacBlock(0, std::string(34, '\0'), false) +
      flacBlock(4, vorbisComments({"title=Song", "ARTIST= Ann ", "=bad", "noequals", "Album=A"}), false) +
      flacBlock(6, flacPicture("image/png", "front", image), true) + std::string(50, 'a');
  AudioTags t = read(file);
  EXPECT_EQ(t.Title, "Song");
  EXPECT_EQ(t.Artist, "Ann");
  EXPECT_EQ(t.Album, "A");
  EXPECT_EQ(t.ArtMime, "image/png");
  EXPECT_EQ(file.substr(static_cast<size_t>(t.ArtOff), static_cast<size_t>(t.ArtLen)), image);
}

TEST(AudioTags, LyingSizeFieldsEndReadingQuietly) {
  const std::string pic = flacPicture("image/png", "d", "IMG");
  // Overwrites one 32-bit big-endian length in a copy of the valid picture block. The MIME length
  // is at 4, the description length at 4 + 4 + 9 = 17, and the image length 7 bytes before the
  // end, ahead of the 3 bytes "IMG".
  auto withLen = [&](size_t at, uint32_t v) {
    std::string p = pic;
    p.replace(at, 4, be(v, 4));
    return p;
  };
  // Some values sit at a limit. An image length equal to the whole block must be held against the
  // 3 bytes left, not the block's size. A comment length of 0xFFFFFFFC plus its own 4 bytes wraps
  // to 0 in 32 bits. Four 7F bytes are a synchsafe 268435455, above the 67108864 allowed.
  struct Case {
    const char* name;
    std::string file;
  } cases[] = {
      {"picture image length past the block",
       "fLaC" + flacBlock(6, withLen(pic.size() - 7, 0xFFFFFFF0u), true)},
      {"picture image length equal to the block",
       "fLaC" + flacBlock(6, withLen(pic.size() - 7, static_cast<uint32_t>(pic.size())), true)},
      {"picture description past the block", "fLaC" + flacBlock(6, withLen(4 + 4 + 9, 0xFFFFFFFFu), true)},
      {"picture MIME length huge", "fLaC" + flacBlock(6, withLen(4, 0xFFFFFFFFu), true)},
      {"vorbis vendor length huge", "fLaC" + flacBlock(4, le32(0xFFFFFFFFu) + std::string(8, 'x'), true)},
      {"vorbis comment length huge",
       "fLaC" + flacBlock(4, le32(0) + le32(2) + le32(0xFFFFFFFCu) + "title=x", true)},
      {"block length past the file", "fLaC" + std::string("\x86\xFF\xFF\xFF", 4)},
      {"frame size past the tag", tag(3, "TIT2" + be(0xFFFFFFFFu, 4) + std::string(2, '\0') + "\0abc")},
      {"extended header huge", tag(3, be(0xFFFFFFFFu, 4) + frame(3, "TIT2", text("x")), 0, 0x40)},
      {"tag size above 64 MiB", std::string("ID3\x03\0\0\x7F\x7F\x7F\x7F", 10) + frame(3, "TIT2", text("x"))},
      {"picture description never ends",
       tag(3, frame(3, "APIC", std::string("\0image/png\0\x03", 12) + "desc"))},
  };
  for (const auto& c : cases) {
    // Both fields are checked for every case, so a bad length may neither yield art nor let a
    // later title through.
    AudioTags t = read(c.file);
    EXPECT_EQ(t.ArtLen, 0) << c.name;
    EXPECT_EQ(t.Title, "") << c.name;
  }
}

}  // namespace
}  // namespace velmora::media
