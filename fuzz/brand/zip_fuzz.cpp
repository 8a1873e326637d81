// Omni archives: the central directory, local headers and entry contents.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "launcher/brand/zip_directory.h"

using namespace velmora::brand;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto entries = readZipDirectory(bytes);
  if (!entries) return 0;
  for (const auto& e : *entries) {
    (void)rawData(bytes, e);
    // Sizes are claims; keep the fuzzer's memory small.
    if (e.size <= (1u << 20)) (void)readEntry(bytes, e);
  }
  return 0;
}
