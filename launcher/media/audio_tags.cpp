/*
 * Finds title, artist, album and the place of an embedded cover in ID3v2, FLAC and ID3v1 tags.
 * readTags picks a parser by the first bytes and, when no title came out, turns to the ID3v1 block
 * in the last 128 bytes. The parsers fetch pieces by offset through a TagSource and report the
 * cover as an offset and a length, so the image is not loaded as a whole. Bad lengths and short
 * reads raise no error: the item or the rest of the tag is passed over, and what was found before
 * stays. TagCache keeps results per path, size and modification time.
 */
#include "launcher/media/audio_tags.h"

#include <algorithm>
#include <array>
#include <vector>

#include "base/path.h"
#include "base/strings.h"
#include "base/text.h"
#include "base/utf16.h"
#include "platform/no_follow_open.h"
#include "platform/send_file.h"

namespace velmora::media {
namespace {

using Bytes = std::span<const unsigned char>;

Bytes bytesOf(std::string_view s) { return {reinterpret_cast<const unsigned char*>(s.data()), s.size()}; }

uint64_t be(Bytes b, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; i++) v = v << 8 | b[i];
  return v;
}
uint64_t le32(Bytes b) {
  return uint64_t{b[0]} | uint64_t{b[1]} << 8 | uint64_t{b[2]} << 16 | uint64_t{b[3]} << 24;
}
// ID3 sizes that use seven bits per byte: 00 00 02 01 is 2 * 128 + 1 = 257.
uint64_t synchsafe(Bytes b) {
  return uint64_t{b[0] & 0x7Fu} << 21 | uint64_t{b[1] & 0x7Fu} << 14 | uint64_t{b[2] & 0x7Fu} << 7 |
         (b[3] & 0x7Fu);
}

// Exactly n bytes at offset, or "" when the file has fewer.
std::string readExact(TagSource& src, uint64_t offset, size_t n) {
  std::string buf(n, '\0');
  if (n > 0 && src.readAt(offset, buf) != n) return {};
  return buf;
}

std::string latin1(std::string_view s) {
  std::u32string cps;
  for (unsigned char c : s) cps += static_cast<char32_t>(c);
  return toUtf8(cps);
}

std::string cutAtNulAndTrim(std::string s) {
  // A frame with several values split by NUL keeps the first.
  if (size_t nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
  return std::string(trimSpaceUnicode(s));
}

// UTF-16 text of whole 16-bit units (a trailing odd byte is ignored); a byte-order mark
// overrides the encoding's order and is dropped.
std::string utf16Text(std::string_view s, bool bigEndian) {
  if (s.size() >= 2) {
    auto b0 = static_cast<unsigned char>(s[0]);
    auto b1 = static_cast<unsigned char>(s[1]);
    if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF)) {
      bigEndian = b0 == 0xFE;
      s.remove_prefix(2);
    }
  }
  std::u16string units;
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    auto a = static_cast<unsigned char>(s[i]);
    auto c = static_cast<unsigned char>(s[i + 1]);
    units += static_cast<char16_t>(bigEndian ? (a << 8 | c) : (c << 8 | a));
  }
  return utf16ToUtf8(units);
}

std::string artMime(std::string mime) {
  // Version 2 frames name a format such as "JPG", which arrives here as "image/jpg". A type that
  // does not start with "image/" is reported as JPEG.
  mime = toLowerAscii(mime) == "image/jpg" ? "image/jpeg" : mime;
  return mime.starts_with("image/") ? mime : "image/jpeg";
}

// The offset just past the description of a picture frame, scanned in pieces so a long
// description costs no more memory than a short one; 0 when it does not end before end.
// A wide (UTF-16) description ends at a zero pair on an even step from its start.
uint64_t descriptionEnd(TagSource& src, uint64_t pos, uint64_t end, bool wide) {
  std::array<char, 4096> buf{};  // even, so pieces keep the pairs' alignment
  while (pos < end) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), end - pos));
    size_t got = src.readAt(pos, std::span<char>(buf.data(), want));
    if (got == 0) return 0;
    if (!wide) {
      if (auto* nul = std::find(buf.data(), buf.data() + got, '\0'); nul != buf.data() + got)
        return pos + static_cast<uint64_t>(nul - buf.data()) + 1;
      pos += got;
      continue;
    }
    size_t pairs = got / 2;
    for (size_t k = 0; k < pairs; k++) {
      if (buf[2 * k] == '\0' && buf[2 * k + 1] == '\0') return pos + 2 * k + 2;
    }
    if (pairs == 0) return 0;  // one byte left: no pair fits
    // Only whole pairs are stepped over; the last byte of an odd read is read again as the start
    // of the next pair.
    pos += 2 * pairs;
  }
  return 0;
}

// The first piece of a picture frame read: the encoding, the type and, mostly, the
// description, but little of the image.
constexpr uint64_t kPictureHead = 128;

// A picture frame whose data lies at [data, data + size) in the file.
void pictureFrame(TagSource& src, int version, uint64_t data, uint64_t size, AudioTags& tags) {
  if (size < 5) return;
  std::string head = readExact(src, data, static_cast<size_t>(std::min<uint64_t>(size, kPictureHead)));
  if (head.empty()) return;
  Bytes h = bytesOf(head);
  unsigned enc = h[0];
  std::string mime;
  uint64_t pos = 1;  // within the frame
  if (version == 2) {
    mime = "image/" + toLowerAscii(head.substr(1, 3));
    pos = 4;
  } else {
    size_t nul = head.find('\0', 1);
    if (nul != std::string::npos) {
      mime = head.substr(1, nul - 1);
      pos = nul + 1;
    } else {
      // A type longer than the piece: find its end further on (the frame is at most the
      // 1 MiB read cap, so the type is too).
      uint64_t end = descriptionEnd(src, data + head.size(), data + size, false);
      if (end == 0) return;
      pos = end - data;
      // pos is just past the NUL and byte 0 is the encoding: with the NUL at 200, pos is 201 and
      // the type is the 199 bytes from 1.
      mime = readExact(src, data + 1, static_cast<size_t>(pos - 2));
    }
  }
  pos += 1;  // picture type
  if (pos >= size) return;
  // Encodings 1 and 2 are UTF-16, where a single zero byte is part of ordinary letters and only a
  // zero pair ends the text.
  const bool wide = enc == 1 || enc == 2;
  // Most descriptions end inside the piece already read.
  BytesTagSource inHead(head);
  uint64_t descEnd = pos < head.size() ? descriptionEnd(inHead, pos, head.size(), wide) : 0;
  if (descEnd != 0) {
    descEnd += data;
  } else {
    // Scan on from where the piece ended, keeping a wide description's pairs aligned.
    uint64_t from = pos >= head.size() ? pos : head.size() - (wide ? (head.size() - pos) % 2 : 0);
    descEnd = descriptionEnd(src, data + from, data + size, wide);
  }
  if (descEnd == 0) return;
  uint64_t image = descEnd - data;
  if (image >= size) return;
  tags.ArtOff = static_cast<int64_t>(data + image);
  tags.ArtLen = static_cast<int64_t>(size - image);
  tags.ArtMime = artMime(mime);
}

struct FrameIds {
  std::string_view title, artist, album, picture;
};

}  // namespace

size_t BytesTagSource::readAt(uint64_t offset, std::span<char> buf) {
  if (offset >= bytes_.size()) return 0;
  size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), bytes_.size() - offset));
  std::copy_n(bytes_.data() + offset, n, buf.data());
  return n;
}

std::string id3text(std::string_view data) {
  if (data.empty()) return "";
  auto enc = static_cast<unsigned char>(data[0]);
  std::string_view text = data.substr(1);
  switch (enc) {
    case 1:
      return cutAtNulAndTrim(utf16Text(text, false));
    case 2:
      return cutAtNulAndTrim(utf16Text(text, true));
    case 3:
      return cutAtNulAndTrim(std::string(text));
    default:
      return cutAtNulAndTrim(latin1(text));
  }
}

// p counts from the end of the ten-byte tag header, so the file offset is 10 + p. tagSize bounds
// what the tag claims and avail what may be read; the walk ends at the first frame header that
// does not fit both.
void id3v2(TagSource& src, std::span<const unsigned char, 10> header, uint64_t fileSize, AudioTags& tags) {
  int version = header[3];
  unsigned flags = header[5];
  uint64_t tagSize = synchsafe(Bytes(header).subspan(6, 4));
  if (tagSize == 0 || tagSize > kId3MaxTag) return;
  // What a read of the first MiB of the tag would obtain.
  uint64_t avail = std::min({tagSize, kId3ReadCap, fileSize > 10 ? fileSize - 10 : 0});
  uint64_t p = 0;
  if ((flags & 0x40) != 0 && avail > 3) {
    std::string ext = readExact(src, 10, 4);
    if (ext.empty()) return;
    // In version 4 the extended header's size includes its own four bytes; in version 3 it does
    // not, hence the + 4.
    p = version == 4 ? synchsafe(bytesOf(ext)) : be(bytesOf(ext), 4) + 4;
  }
  const uint64_t hdrLen = version == 2 ? 6 : 10;
  const FrameIds ids =
      version == 2 ? FrameIds{"TT2", "TP1", "TAL", "PIC"} : FrameIds{"TIT2", "TPE1", "TALB", "APIC"};
  bool artFound = tags.ArtLen > 0;
  for (;;) {
    // Each subtraction comes after the test that keeps it from wrapping.
    if (p > tagSize || hdrLen > tagSize - p || p > avail || hdrLen > avail - p) return;
    std::string fh = readExact(src, 10 + p, static_cast<size_t>(hdrLen));
    if (fh.empty() || fh[0] == '\0') return;
    Bytes f = bytesOf(fh);
    uint64_t size = version == 4   ? synchsafe(f.subspan(4, 4))
                    : version == 3 ? be(f.subspan(4), 4)
                                   : be(f.subspan(3), 3);
    if (size < 1) return;
    uint64_t data = p + hdrLen;
    if (size > tagSize - data) return;
    uint64_t next = data + size;
    // A text frame that runs past avail yields "" and not a cut-off text, and the test at the top
    // of the loop then ends the walk.
    bool whole = next <= avail;
    std::string_view id(fh.data(), version == 2 ? 3 : 4);
    if (id == ids.title) {
      tags.Title = whole ? id3text(readExact(src, 10 + data, static_cast<size_t>(size))) : "";
    } else if (id == ids.artist) {
      tags.Artist = whole ? id3text(readExact(src, 10 + data, static_cast<size_t>(size))) : "";
    } else if (id == ids.album) {
      tags.Album = whole ? id3text(readExact(src, 10 + data, static_cast<size_t>(size))) : "";
    } else if (id == ids.picture && !artFound && whole) {
      // ArtLen stays 0 when the frame has no usable image, so a later picture frame gets its turn;
      // after a success further ones are skipped.
      pictureFrame(src, version, 10 + data, size, tags);
      artFound = tags.ArtLen > 0;
    }
    p = next;
  }
}

void flacTags(TagSource& src, uint64_t fileSize, AudioTags& tags) {
  uint64_t off = 4;
  // The cap ends the walk even if no block carries the last-block flag.
  for (int i = 0; i < kFlacMaxBlocks; i++) {
    std::string h = readExact(src, off, 4);
    if (h.empty()) return;
    Bytes hb = bytesOf(h);
    bool last = (hb[0] & 0x80) != 0;
    unsigned type = hb[0] & 0x7F;
    uint64_t len = be(hb.subspan(1), 3);
    uint64_t data = off + 4;
    if (type == 4 && len < kVorbisBlockCap) {
      std::string block = readExact(src, data, static_cast<size_t>(len));
      Bytes b = bytesOf(block);
      if (b.size() > 7) {
        uint64_t vendor = le32(b);
        // The block holds the vendor length, the vendor text and the comment count. b.size() is at
        // least 8 here, and this test keeps the count at vendor + 4 inside the block.
        if (vendor <= b.size() - 8) {
          uint64_t count = le32(b.subspan(static_cast<size_t>(vendor) + 4));
          uint64_t pos = vendor + 8;
          // count comes from the file and may be far too large; the two length tests end the loop
          // when the bytes run out.
          for (uint64_t c = 0; c < count; c++) {
            if (4 > b.size() - pos) break;
            uint64_t n = le32(b.subspan(static_cast<size_t>(pos)));
            pos += 4;
            if (n > b.size() - pos) break;
            std::string_view comment(block.data() + pos, static_cast<size_t>(n));
            pos += n;
            size_t eq = comment.find('=');
            if (eq == std::string_view::npos || eq == 0) continue;
            std::string name = toLowerAscii(comment.substr(0, eq));
            std::string value(trimSpaceUnicode(comment.substr(eq + 1)));
            if (name == "title") tags.Title = value;
            if (name == "artist") tags.Artist = value;
            if (name == "album") tags.Album = value;
          }
        }
      }
    } else if (type == 6 && tags.ArtLen == 0 && len >= 8) {
      // Picture type, then the length-prefixed type, description and image.
      std::string m = readExact(src, data + 4, 4);
      uint64_t mimeLen = m.empty() ? UINT64_MAX : be(bytesOf(m), 4);
      if (mimeLen < 256 && mimeLen <= len - 8) {
        std::string mime = readExact(src, data + 8, static_cast<size_t>(mimeLen));
        uint64_t pos = 8 + mimeLen;  // within the block
        std::string d = pos <= len && 4 <= len - pos ? readExact(src, data + pos, 4) : "";
        // An empty mime is fine when the length was 0 and a failed read otherwise.
        if (!d.empty() && (mimeLen == 0 || !mime.empty())) {
          uint64_t descLen = be(bytesOf(d), 4);
          pos += 4;
          // 20 is 16 bytes of dimensions and colour data plus the 4-byte image length. With type
          // "image/png" and no description, pos goes from 21 to 37, where the length is read, and
          // the image starts at 41.
          if (descLen <= len - pos && 20 <= len - pos - descLen) {
            pos += descLen + 16;
            std::string il = readExact(src, data + pos, 4);
            pos += 4;
            uint64_t imageLen = il.empty() ? 0 : be(bytesOf(il), 4);
            if (imageLen != 0 && imageLen <= len - pos && data + pos + imageLen <= fileSize) {
              tags.ArtOff = static_cast<int64_t>(data + pos);
              tags.ArtLen = static_cast<int64_t>(imageLen);
              tags.ArtMime = artMime(mime);
            }
          }
        }
      }
    }
    // Set from the block header alone, so a bad picture or comment block does not stop the blocks
    // after it.
    off = data + len;
    if (last) return;
  }
}

AudioTags readTags(TagSource& src, uint64_t size) {
  AudioTags tags;
  std::array<unsigned char, 10> head{};
  if (src.readAt(0, std::span<char>(reinterpret_cast<char*>(head.data()), head.size())) != head.size())
    return tags;
  std::string_view magic(reinterpret_cast<const char*>(head.data()), 4);
  if (magic.starts_with("ID3")) {
    id3v2(src, head, size, tags);
  } else if (magic == "fLaC") {
    flacTags(src, size, tags);
  }
  // A title from the tag above is enough to skip ID3v1. Otherwise an ID3v1 block replaces all
  // three texts, while a cover found above stays.
  if (!tags.Title.empty() || size <= 128) return tags;
  std::string v1 = readExact(src, size - 128, 128);
  if (!v1.starts_with("TAG")) return tags;
  // ID3v1 fields are 30 bytes wide and filled up with NULs or spaces; title, artist and album
  // follow the letters "TAG" at 3, 33 and 63.
  auto field = [&](size_t at) {
    std::string f = v1.substr(at, 30);
    while (!f.empty() && f.back() == '\0') f.pop_back();
    return std::string(trimSpaceUnicode(latin1(f)));
  };
  tags.Title = field(3);
  tags.Artist = field(33);
  tags.Album = field(63);
  return tags;
}

size_t FileTagSource::readAt(uint64_t offset, std::span<char> buf) {
  size_t done = 0;
  // One read may give less than asked, so it repeats until buf is full, the file ends or a read
  // fails; callers see the last two as a short count.
  while (done < buf.size()) {
    auto n = file_.readAt(buf.data() + done, buf.size() - done, offset + done);
    if (!n || *n == 0) break;
    done += *n;
  }
  return done;
}

bool TagCache::tags(const std::filesystem::path& path, uint64_t size, int64_t mtimeNs, AudioTags& out) {
  std::string key = pathToUtf8(path) + "|" + std::to_string(size) + "|" + std::to_string(mtimeNs);
  {
    MutexLock lock(mu_);
    if (auto it = cache_.find(key); it != cache_.end()) {
      out = it->second;
      return true;
    }
  }
  // The lock is not held while the file is read. Two threads may then parse the same file, and the
  // second stores its result over the first. A file that fails to open is not cached, so the next
  // call tries again.
  auto file = platform::openFileReaderNoFollow(path.parent_path(), path.filename());
  if (!file) return false;
  FileTagSource reader(**file);
  out = readTags(reader, size);
  MutexLock lock(mu_);
  cache_[key] = out;
  return true;
}

TagCache& tagCache() {
  static TagCache cache;
  return cache;
}

}  // namespace velmora::media
