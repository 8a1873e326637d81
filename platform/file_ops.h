#pragma once
// The file operations the atomic writer is built from, behind an interface so a test can
// wrap the real ones and fail any step (a short write, a full disk, a failed sync or rename)
// on a real folder. Like an Env: one real implementation per platform, stateless and
// thread-safe.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>

#include "base/error.h"

namespace velmora {

// A file open for writing, closed by close() or, failing that, by the destructor.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  // Writes all of data, or fails with the reason ("write <path>: No space left on device").
  virtual Status append(std::string_view data) = 0;
  // Puts what was written on the disk (fsync).
  virtual Status sync() = 0;
  virtual Status close() = 0;
};

class FileOps {
 public:
  virtual ~FileOps() = default;
  // A new file with exactly the permission bits mode, set before any byte is written.
  // Fails with kExists when path is already there.
  virtual Result<std::unique_ptr<WritableFile>> createExclusive(const std::filesystem::path& path,
                                                                std::filesystem::perms mode) = 0;
  // Replaces to by from in one step.
  virtual Status rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Best effort: a file that is already gone is no error.
  virtual void remove(const std::filesystem::path& path) = 0;
  // Makes a rename inside folder durable.
  virtual Status syncFolder(const std::filesystem::path& folder) = 0;
};

// The operating system's file operations.
FileOps& realFileOps();

// std::fopen by the path's own name (its wide name on Windows, where a narrow one would
// pass through the local code page). Null with errno set on failure.
std::FILE* openFile(const std::filesystem::path& path, const char* mode);

}  // namespace velmora
