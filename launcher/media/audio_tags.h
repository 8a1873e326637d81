#pragma once
// Title, artist, album and the place of the cover art, read from an audio file's own tags:
// ID3v2 (2.2, 2.3, 2.4) at the start, FLAC metadata blocks, and the 128-byte ID3v1 tag at
// the end. Art is found as an offset and a length only, so it can be served straight from
// the file; its bytes are never read here. Every size field is checked against what is
// left before it is used, in 64-bit arithmetic.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/mutex.h"

namespace velmora::platform {
class FileReader;
}

namespace velmora::media {

struct AudioTags {
  std::string Title;
  std::string Artist;
  std::string Album;
  int64_t ArtOff = 0;  // byte offset of the cover image in the file
  int64_t ArtLen = 0;  // 0: no cover art
  std::string ArtMime;
  bool operator==(const AudioTags&) const = default;
};

// Positioned reads of the file under inspection.
class TagSource {
 public:
  virtual ~TagSource() = default;
  // Up to buf.size() bytes at offset; fewer at the end of the file, 0 past it or on failure.
  virtual size_t readAt(uint64_t offset, std::span<char> buf) = 0;
};

// Bytes in memory, for tests and fuzzing.
class BytesTagSource final : public TagSource {
 public:
  explicit BytesTagSource(std::string_view bytes) : bytes_(bytes) {}
  size_t readAt(uint64_t offset, std::span<char> buf) override;

 private:
  std::string_view bytes_;
};

// An open file.
class FileTagSource final : public TagSource {
 public:
  explicit FileTagSource(platform::FileReader& file) : file_(file) {}
  size_t readAt(uint64_t offset, std::span<char> buf) override;

 private:
  platform::FileReader& file_;
};

inline constexpr uint64_t kId3MaxTag = 64 << 20;      // larger tags are not read at all
inline constexpr uint64_t kId3ReadCap = 1 << 20;      // frames past this are not taken
inline constexpr uint64_t kVorbisBlockCap = 1 << 20;  // larger comment blocks are skipped
inline constexpr int kFlacMaxBlocks = 64;

// One file of size bytes; always gives a record, possibly empty.
AudioTags readTags(TagSource& src, uint64_t size);

// The frames of an ID3v2 tag whose 10-byte header is given.
void id3v2(TagSource& src, std::span<const unsigned char, 10> header, uint64_t fileSize, AudioTags& tags);

// An ID3v2 text frame's data (encoding byte, then the text) as UTF-8, cut at the first NUL
// and trimmed.
std::string id3text(std::string_view data);

// The metadata blocks of a FLAC file (after "fLaC").
void flacTags(TagSource& src, uint64_t fileSize, AudioTags& tags);

// Tags by path, size and modification time, read once per change of the file. Never
// pruned: a changed file gets a new key. Thread-safe.
class TagCache {
 public:
  // Nothing (false) when the file cannot be opened; then nothing is cached.
  bool tags(const std::filesystem::path& path, uint64_t size, int64_t mtimeNs, AudioTags& out);

 private:
  Mutex mu_;
  std::unordered_map<std::string, AudioTags> cache_ GUARDED_BY(mu_);
};

// The process-wide cache every library shares.
TagCache& tagCache();

}  // namespace velmora::media
