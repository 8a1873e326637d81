#pragma once
// A zip archive read entry by entry, each inflated in chunks into a sink against a byte
// limit, so a lying size field or a zip bomb never costs more memory than one chunk.
// Over libzip; the archive bytes (usually a mapped file) must outlive the reader.
// Not thread-safe: one reader, one user.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velmora::apps {

class ZipReader {
 public:
  // Fails with kInvalid when the bytes are not a readable archive.
  static Result<ZipReader> open(std::string_view bytes);
  ~ZipReader();
  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;

  uint64_t size() const;

  struct Entry {
    std::string name;  // as stored, converted to UTF-8
    bool directory = false;
  };
  Result<Entry> entry(uint64_t index) const;

  enum class Failure { kOpen, kRead, kLimit, kSink };
  struct ReadError {
    Failure failure;
    Error error;
  };
  using Sink = std::function<Status(std::string_view chunk)>;
  // Inflates entry index into sink and returns the number of bytes. More than limit bytes
  // stop the read with kLimit before the excess reaches the sink; a damaged entry (bad
  // data, checksum mismatch) fails with kRead, a sink error with kSink.
  tl::expected<uint64_t, ReadError> read(uint64_t index, uint64_t limit, const Sink& sink);

 private:
  struct Archive;
  explicit ZipReader(std::unique_ptr<Archive> archive);
  std::unique_ptr<Archive> archive_;
};

}  // namespace velmora::apps
