// A music file's tags: ID3v2 of every version, FLAC metadata blocks and the ID3v1 trailer,
// with every size field under the fuzzer's control.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "launcher/media/audio_tags.h"

using namespace velmora::media;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  BytesTagSource src(bytes);
  AudioTags t = readTags(src, size);
  // Art, when found, lies wholly inside the file and is typed as a picture.
  if (t.ArtLen < 0 || t.ArtOff < 0) __builtin_trap();
  if (t.ArtLen > 0) {
    if (static_cast<uint64_t>(t.ArtOff) > size || static_cast<uint64_t>(t.ArtLen) > size - t.ArtOff)
      __builtin_trap();
    if (t.ArtMime.rfind("image/", 0) != 0) __builtin_trap();
  }
  return 0;
}
