#include "platform/send_file.h"

#include <algorithm>
#include <vector>

#include "base/path.h"
#include "platform/win32/file_time.h"
#include "platform/win32/handle_file_reader.h"
#include "platform/win32/socket.h"
#include "platform/win32/win_error.h"

namespace velmora::platform {
namespace {

constexpr size_t kChunk = 256 << 10;

// Positioned reads and plain sends: the socket belongs to the HTTP layer's own I/O
// machinery, which an overlapped TransmitFile would report its completion to.
class WinFileReader final : public FileReader {
 public:
  WinFileReader(UniqueHandle file, const BY_HANDLE_FILE_INFORMATION& info)
      : file_(std::move(file)),
        size_((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow),
        modTime_(fromFileTime(info.ftLastWriteTime)) {}

  uint64_t size() const override { return size_; }
  std::chrono::system_clock::time_point modTime() const override { return modTime_; }

  Result<size_t> readAt(char* buf, size_t max, uint64_t offset) override {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    if (!::ReadFile(file_.get(), buf, static_cast<DWORD>(std::min<size_t>(max, 1 << 30)), &n, &at)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) return size_t{0};
      return fail(lastWinError("read"));
    }
    return static_cast<size_t>(n);
  }

  Status sendTo(intptr_t socket, uint64_t offset, uint64_t count) override {
    auto s = static_cast<SOCKET>(socket);
    std::vector<char> buf(static_cast<size_t>(std::min<uint64_t>(count, kChunk)));
    while (count > 0) {
      auto n = readAt(buf.data(), static_cast<size_t>(std::min<uint64_t>(count, buf.size())), offset);
      if (!n) return fail(n.error());
      if (*n == 0) return fail("send file: file ended early", ErrorKind::kInvalid);
      std::string_view left(buf.data(), *n);
      while (!left.empty()) {
        int sent = ::send(s, left.data(), static_cast<int>(left.size()), 0);
        if (sent < 0 && ::WSAGetLastError() == WSAEWOULDBLOCK) {
          if (auto ready = waitSocket(s, true, std::nullopt); !ready) return ready;
          continue;
        }
        if (sent < 0) return fail(lastWsaError("send file"));
        left.remove_prefix(static_cast<size_t>(sent));
      }
      offset += *n;
      count -= *n;
    }
    return {};
  }

 private:
  UniqueHandle file_;
  uint64_t size_;
  std::chrono::system_clock::time_point modTime_;
};

}  // namespace

UniqueHandle openForReading(const std::filesystem::path& path, bool followLinks) {
  // Backup semantics lets a folder open, so it can be told apart and refused as such.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return UniqueHandle(::CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, flags, nullptr));
}

Result<std::unique_ptr<FileReader>> fileReaderFromHandle(UniqueHandle file, const std::string& name) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.get(), &info)) return fail(lastWinError("stat " + name));
  constexpr DWORD kNotPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  if ((info.dwFileAttributes & kNotPlain) != 0 || ::GetFileType(file.get()) != FILE_TYPE_DISK) {
    return fail(name + ": not a regular file", ErrorKind::kInvalid);
  }
  return std::unique_ptr<FileReader>(std::make_unique<WinFileReader>(std::move(file), info));
}

Result<std::unique_ptr<FileReader>> openFileReader(const std::filesystem::path& path) {
  std::string name = pathToUtf8(path);
  UniqueHandle file = openForReading(path, true);
  if (!file) return fail(lastWinError("open " + name));
  return fileReaderFromHandle(std::move(file), name);
}

}  // namespace velmora::platform
