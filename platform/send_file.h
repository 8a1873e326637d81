#pragma once
// A regular file opened for a file response: its size and modification time, positioned
// reads, and a copy straight to a connected socket (Linux sendfile, Windows TransmitFile),
// so large files stream at disk speed in flat memory.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "base/error.h"

namespace velmora::platform {

class FileReader {
 public:
  virtual ~FileReader() = default;
  virtual uint64_t size() const = 0;
  virtual std::chrono::system_clock::time_point modTime() const = 0;
  // Up to max bytes at offset; 0 at the end of the file.
  virtual Result<size_t> readAt(char* buf, size_t max, uint64_t offset) = 0;
  // Sends exactly count bytes from offset to the socket (its native handle), blocking until
  // they are written. Fails when the peer is gone, the socket was shut down, or the file
  // ended early (kInvalid).
  virtual Status sendTo(intptr_t socket, uint64_t offset, uint64_t count) = 0;
};

// Opens a regular file; a folder or a special file fails with kInvalid, a missing one with
// kNotFound.
Result<std::unique_ptr<FileReader>> openFileReader(const std::filesystem::path& path);

}  // namespace velmora::platform
