#pragma once
// The pure rules of file responses, kept apart from any socket so they can be tested and
// fuzzed over bytes: Range headers, HTTP dates, entity tags, types by extension.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::http {

struct ByteRange {
  uint64_t start = 0;
  uint64_t length = 0;
  // "bytes 0-99/1000"
  std::string contentRange(uint64_t size) const;
  bool operator==(const ByteRange&) const = default;
};

enum class RangeError { kNone, kInvalid, kNoOverlap };

struct RangeSet {
  std::vector<ByteRange> ranges;  // empty with kNone: the header asked for nothing
  RangeError error = RangeError::kNone;
};

// A "bytes=" Range header against a content size. A range that starts past the end is
// dropped; when nothing is left that is kNoOverlap. An end past the size is clamped.
RangeSet parseRange(std::string_view header, uint64_t size);

// "Mon, 02 Jan 2006 15:04:05 GMT"
std::string formatHttpDate(std::chrono::system_clock::time_point t);
// The three forms HTTP/1.1 allows (IMF-fixdate, RFC 850, asctime); nullopt otherwise.
std::optional<std::chrono::sys_seconds> parseHttpDate(std::string_view s);

// An entity tag at the start of s ("xyz" or W/"xyz"), after leading blanks; nullopt when
// there is none. rest receives what follows it.
std::optional<std::string_view> scanETag(std::string_view s, std::string_view& rest);

// The MIME type for a file name's extension, compared without regard to case; "" unknown.
std::string mimeTypeByExtension(std::string_view name);

}  // namespace velmora::http
