// The atomic writer's file operations on Windows, by wide names so any user folder works.
// Windows has no permission bits: a new file takes the access rules of its folder (the
// user's own profile folders admit only that user), so the mode is not applied here.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "base/file_ops.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <system_error>

#include "base/file.h"
#include "base/path.h"

namespace velmora {
namespace fs = std::filesystem;
namespace {

Error lastError(const std::string& context) {
  return fsError(context, std::error_code(static_cast<int>(GetLastError()), std::system_category()));
}

class WinWritableFile final : public WritableFile {
 public:
  WinWritableFile(HANDLE h, fs::path path) : h_(h), path_(std::move(path)) {}
  ~WinWritableFile() override {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  WinWritableFile(const WinWritableFile&) = delete;
  WinWritableFile& operator=(const WinWritableFile&) = delete;

  Status append(std::string_view data) override {
    while (!data.empty()) {
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1u << 30));
      DWORD written = 0;
      if (!WriteFile(h_, data.data(), chunk, &written, nullptr))
        return fail(lastError("write " + pathToUtf8(path_)));
      data.remove_prefix(written);
    }
    return {};
  }

  Status sync() override {
    if (!FlushFileBuffers(h_)) return fail(lastError("sync " + pathToUtf8(path_)));
    return {};
  }

  Status close() override {
    const BOOL ok = CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    if (!ok) return fail(lastError("close " + pathToUtf8(path_)));
    return {};
  }

 private:
  HANDLE h_;
  const fs::path path_;
};

class WinFileOps final : public FileOps {
 public:
  Result<std::unique_ptr<WritableFile>> createExclusive(const fs::path& path, fs::perms) override {
    HANDLE h =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail(lastError("create " + pathToUtf8(path)));
    return std::unique_ptr<WritableFile>(std::make_unique<WinWritableFile>(h, path));
  }

  Status rename(const fs::path& from, const fs::path& to) override {
    // Write-through: the rename is on the disk when this returns, which is what a folder
    // sync gives on POSIX.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return fail(lastError("rename " + pathToUtf8(from)));
    return {};
  }

  void remove(const fs::path& path) override { DeleteFileW(path.c_str()); }

  // Folders cannot be flushed on Windows; the write-through rename stands in for it.
  Status syncFolder(const fs::path&) override { return {}; }
};

}  // namespace

FileOps& realFileOps() {
  static WinFileOps ops;
  return ops;
}

std::FILE* openFile(const fs::path& path, const char* mode) {
  const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
  return _wfopen(path.c_str(), wideMode.c_str());
}

}  // namespace velmora
