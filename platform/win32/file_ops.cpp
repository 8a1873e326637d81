// The atomic writer's file operations on Windows, by wide names so any user folder works.
// Windows has no permission bits: a new file takes the access rules of its folder (the
// user's own profile folders admit only that user), so the mode is not applied here.
#include "platform/file_ops.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "base/file.h"
#include "base/path.h"
#include "platform/win32/win_api.h"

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
    // A reader that has the target open (a store being loaded, a virus scanner) makes the
    // replace fail for as long as it reads; such a reader is brief, so the rename is tried
    // again for up to a second before the write counts as failed.
    constexpr int kAttempts = 100;
    for (int attempt = 1;; attempt++) {
      if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
      const DWORD err = GetLastError();
      const DWORD target = GetFileAttributesW(to.c_str());
      const bool folder = target != INVALID_FILE_ATTRIBUTES && (target & FILE_ATTRIBUTE_DIRECTORY) != 0;
      if ((err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION) || folder || attempt == kAttempts) {
        SetLastError(err);
        break;
      }
      Sleep(10);
    }
    return fail(lastError("rename " + pathToUtf8(from)));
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

// Opened with every kind of sharing, delete included, as POSIX opens are: a reader never
// stops the atomic writer's rename over the file, nor a writer another one.
std::FILE* openFile(const fs::path& path, const char* mode) {
  const std::string_view m(mode);
  const bool append = m.find('a') != std::string_view::npos;
  const bool write = append || m.find('w') != std::string_view::npos || m.find('+') != std::string_view::npos;
  DWORD access = GENERIC_READ;
  if (write) access = m.find('+') != std::string_view::npos ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE;
  if (append) access = (access & ~GENERIC_WRITE) | FILE_APPEND_DATA;
  const bool exclusive = m.find('x') != std::string_view::npos;  // never over an existing file
  DWORD disposition = OPEN_EXISTING;
  if (append) {
    disposition = exclusive ? CREATE_NEW : OPEN_ALWAYS;
  } else if (m.find('w') != std::string_view::npos) {
    disposition = exclusive ? CREATE_NEW : CREATE_ALWAYS;
  }
  HANDLE h = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const std::error_code ec(static_cast<int>(GetLastError()), std::system_category());
    errno = ec.default_error_condition().category() == std::generic_category()
                ? ec.default_error_condition().value()
                : EIO;
    return nullptr;
  }
  int flags = _O_BINARY;
  if (append) flags |= _O_APPEND;
  if (!write) flags |= _O_RDONLY;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags);
  if (fd < 0) {
    CloseHandle(h);
    return nullptr;
  }
  // Binary always: the text mode's CRLF is a C library habit, not a Windows one.
  std::string binaryMode;
  for (char c : m) {
    if (c != 'b' && c != 't' && c != 'x') binaryMode += c;
  }
  binaryMode += 'b';
  std::FILE* f = _fdopen(fd, binaryMode.c_str());
  if (f == nullptr) _close(fd);
  return f;
}

}  // namespace velmora
