/*
 * Maps a whole file into memory for reading and unmaps it again. open() closes the descriptor on
 * success and failure alike, because a mapping stays valid without it.
 */
#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/path.h"
#include "platform/posix/posix_error.h"

namespace velmora::platform {

Result<MappedFile> MappedFile::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(posixError("open " + pathToUtf8(path), errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return fail(posixError("stat " + pathToUtf8(path), e));
  }
  const auto size = static_cast<size_t>(st.st_size);
  // mmap rejects a length of zero, so an empty file becomes an object without a mapping.
  if (size == 0) {
    ::close(fd);
    return MappedFile();
  }
  // Populating at once costs far less than faulting the pages in one by one.
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  // Saved before close(), which could overwrite it.
  const int e = errno;
  ::close(fd);
  if (data == MAP_FAILED) return fail(posixError("map " + pathToUtf8(path), e));
  return MappedFile(static_cast<const char*>(data), size);
}

void MappedFile::release() {
  if (data_ != nullptr) ::munmap(const_cast<char*>(data_), size_);
  // Cleared so that a second release() does nothing.
  data_ = nullptr;
  size_ = 0;
}

}  // namespace velmora::platform
