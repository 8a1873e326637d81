#pragma once
// Operating-system facts that unit tests beside the code need but may not reach directly:
// a lock held by another process, file identity, file systems, special files, a half-closed
// connection.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::testing {

// Holds a file as a running browser holds its profile lock, from another process where the
// platform needs one: an fcntl write lock on POSIX (a lock of the test process itself would
// be invisible to F_GETLK), the file open without sharing on Windows.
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

// Uses up the process's descriptors (under a lowered limit) so the next open, pipe or
// accept fails with "too many open files"; keepFree leaves that many usable. The limit
// and the descriptors are given back by release() or the destructor. A test that uses it
// is named in its binary's EXHAUSTS_DESCRIPTORS (cmake/velmora.cmake), as the sanitizer
// build's vptr check needs a descriptor of its own.
class DescriptorExhaustion {
 public:
  explicit DescriptorExhaustion(int keepFree = 0);
  ~DescriptorExhaustion() { release(); }
  DescriptorExhaustion(const DescriptorExhaustion&) = delete;
  DescriptorExhaustion& operator=(const DescriptorExhaustion&) = delete;
  // The descriptors held, so a forked child can close them.
  const std::vector<int>& held() const { return held_; }
  void release();

 private:
  std::vector<int> held_;
  uint64_t oldLimit_ = 0;
  bool lowered_ = false;
};

// How many descriptors (handles on Windows) the process holds; nullopt where the system
// does not say (Wine counts no handles, and its /proc/self/fd is Wine's own).
std::optional<size_t> openDescriptorCount();

// The inode number, so a test can tell a file rewritten by rename from one left alone.
uint64_t inodeOf(const std::filesystem::path& p);
bool sameFileSystem(const std::filesystem::path& a, const std::filesystem::path& b);
// A named pipe: a file that can be listed but not copied.
bool makeFifo(const std::filesystem::path& p);

// Sends bytes on a new connection to 127.0.0.1:port, shuts down the sending side, and
// returns what the peer sent until it closed or timeout passed; a refused connection or a
// write the peer cut short ends the exchange early. For raw requests that may leave a
// server waiting for more.
std::string exchangeOnLoopback(uint16_t port, std::string_view bytes, std::chrono::milliseconds timeout);
// What an HTTP/1.x server may have sent before it closed: nothing, or a status line (or the
// start of one, for an exchange cut short).
inline bool startsLikeHttpReply(std::string_view got) {
  std::string_view head = got.substr(0, 9);
  return std::string_view("HTTP/1.1 ").starts_with(head) || std::string_view("HTTP/1.0 ").starts_with(head);
}

// A file's or folder's permission bits, and the bits a mode set by the program shows as.
// Windows has no such bits: an entry takes the access rules of its folder (the user's own
// folders admit only that user), and the one bit kept is the read-only attribute, so
// there both reduce to the owner's write bit and a test of a mode checks that the entry
// was left writable or read-only as the mode says.
std::filesystem::perms modeOf(const std::filesystem::path& p);
std::filesystem::perms expectedMode(std::filesystem::perms mode);

// Sets or removes an environment variable of the test process (UTF-8 name and value).
void setEnv(const std::string& name, const std::string& value);
void unsetEnv(const std::string& name);

}  // namespace velmora::testing
