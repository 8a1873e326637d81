#pragma once
// Builders of tagged audio files for tests and seed corpora: ID3v2.2/2.3/2.4 frames and
// tags, ID3v1 trailers and FLAC metadata blocks, byte by byte.

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::media::fixtures {

inline std::string be(uint64_t v, int n) {
  std::string s;
  for (int i = n - 1; i >= 0; i--) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}
inline std::string le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; i++) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}
inline std::string synchsafe(uint32_t v) {
  return {static_cast<char>((v >> 21) & 0x7F), static_cast<char>((v >> 14) & 0x7F),
          static_cast<char>((v >> 7) & 0x7F), static_cast<char>(v & 0x7F)};
}

// One frame of a tag of the given version (2, 3 or 4).
inline std::string frame(int version, const std::string& id, const std::string& data) {
  if (version == 2) return id + be(data.size(), 3) + data;
  return id + (version == 4 ? synchsafe(static_cast<uint32_t>(data.size())) : be(data.size(), 4)) +
         std::string(2, '\0') + data;
}

// A text frame's data in ISO 8859-1 (encoding 0) or already encoded with enc.
inline std::string text(const std::string& s, char enc = 0) { return std::string(1, enc) + s; }

// "ID3", version, flags and the synchsafe size of body (with padding added).
inline std::string tag(int version, const std::string& body, size_t padding = 0, unsigned char flags = 0) {
  std::string b = body + std::string(padding, '\0');
  return std::string("ID3") + static_cast<char>(version) + '\0' + static_cast<char>(flags) +
         synchsafe(static_cast<uint32_t>(b.size())) + b;
}

// Picture frame data of version 3 or 4: encoding, MIME, NUL, type, description, image.
inline std::string apic(const std::string& mime, const std::string& desc, const std::string& image,
                        char enc = 0) {
  std::string terminator = enc == 1 || enc == 2 ? std::string(2, '\0') : std::string(1, '\0');
  return std::string(1, enc) + mime + '\0' + '\x03' + desc + terminator + image;
}

// The 128-byte ID3v1 trailer.
inline std::string id3v1(const std::string& title, const std::string& artist, const std::string& album) {
  auto field = [](std::string s) {
    s.resize(30, '\0');
    return s;
  };
  std::string t = "TAG" + field(title) + field(artist) + field(album);
  t.resize(128, '\0');
  return t;
}

inline std::string flacBlock(int type, const std::string& data, bool last) {
  return std::string(1, static_cast<char>((last ? 0x80 : 0) | type)) + be(data.size(), 3) + data;
}

inline std::string vorbisComments(const std::vector<std::string>& comments) {
  std::string vendor = "velmora";
  std::string d =
      le32(static_cast<uint32_t>(vendor.size())) + vendor + le32(static_cast<uint32_t>(comments.size()));
  for (const auto& c : comments) d += le32(static_cast<uint32_t>(c.size())) + c;
  return d;
}

inline std::string flacPicture(const std::string& mime, const std::string& desc, const std::string& image) {
  return be(3, 4) + be(mime.size(), 4) + mime + be(desc.size(), 4) + desc + std::string(16, '\0') +
         be(image.size(), 4) + image;
}

}  // namespace velmora::media::fixtures
