#pragma once
// A whole file mapped read-only into memory, for large archives that are only read. The
// file must not be truncated by anyone while it is mapped. Move-only.

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace velmora::platform {

class MappedFile {
 public:
  // Fails with ErrorKind::kNotFound when the file does not exist.
  static Result<MappedFile> open(const std::filesystem::path& path);

  MappedFile() = default;
  ~MappedFile();
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::string_view bytes() const { return {data_, size_}; }

 private:
  MappedFile(const char* data, size_t size) : data_(data), size_(size) {}
  void release();

  const char* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace velmora::platform
