#pragma once
// Operating-system facts that unit tests beside the code need but may not reach directly:
// a lock held by another process, file identity, file systems, special files.

#include <cstdint>
#include <filesystem>

namespace velmora::testing {

// Holds an fcntl write lock on a file from another process, as a running browser does;
// a lock of the test process itself would be invisible to F_GETLK.
class ForeignLock {
 public:
  explicit ForeignLock(const std::filesystem::path& file);
  ~ForeignLock();
  ForeignLock(const ForeignLock&) = delete;
  ForeignLock& operator=(const ForeignLock&) = delete;

 private:
  int release_ = -1;  // write end; closing it lets the holder exit
  int pid_ = -1;
};

// The inode number, so a test can tell a file rewritten by rename from one left alone.
uint64_t inodeOf(const std::filesystem::path& p);
bool sameFileSystem(const std::filesystem::path& a, const std::filesystem::path& b);
// A named pipe: a file that can be listed but not copied.
bool makeFifo(const std::filesystem::path& p);

}  // namespace velmora::testing
