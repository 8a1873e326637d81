#include "platform/mapped_file.h"

#include "base/path.h"
#include "platform/win32/handle.h"
#include "platform/win32/win_error.h"

namespace velmora::platform {

Result<MappedFile> MappedFile::open(const std::filesystem::path& path) {
  std::string name = pathToUtf8(path);
  // Writers may share it: Windows itself refuses to cut a file below a mapped view.
  UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return fail(lastWinError("open " + name));
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size)) return fail(lastWinError("stat " + name));
  if (size.QuadPart == 0) return MappedFile();
  // The view keeps the mapping alive; both handles can go at once.
  UniqueHandle mapping(::CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping) return fail(lastWinError("map " + name));
  void* data = ::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0);
  if (data == nullptr) return fail(lastWinError("map " + name));
  return MappedFile(static_cast<const char*>(data), static_cast<size_t>(size.QuadPart));
}

void MappedFile::release() {
  if (data_ != nullptr) ::UnmapViewOfFile(data_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace velmora::platform
