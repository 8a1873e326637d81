// Request headers the file responses parse: Range against a size, HTTP dates, entity tags.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "http/content_rules.h"

using namespace velmora::http;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  uint64_t fileSize = 0;
  std::memcpy(&fileSize, data, 8);
  fileSize %= 1ULL << 40;
  std::string_view text(reinterpret_cast<const char*>(data) + 8, size - 8);
  RangeSet set = parseRange(text, fileSize);
  for (const auto& r : set.ranges) {
    // Every range lies inside the content and is not empty.
    if (r.length == 0 || r.start >= fileSize || r.length > fileSize - r.start) __builtin_trap();
  }
  if (set.error != RangeError::kNone && !set.ranges.empty()) __builtin_trap();
  auto t = parseHttpDate(text);
  // Round trip within what the clock's nanoseconds can hold.
  if (t && t->time_since_epoch() < std::chrono::hours(24 * 365 * 200) &&
      t->time_since_epoch() > -std::chrono::hours(24 * 365 * 200)) {
    if (parseHttpDate(formatHttpDate(std::chrono::system_clock::time_point(*t))) != t) __builtin_trap();
  }
  std::string_view rest;
  if (auto tag = scanETag(text, rest)) {
    if (tag->size() < 2 || tag->back() != '"') __builtin_trap();
  }
  return 0;
}
