#include "platform/no_follow_open.h"

#include <vector>

#include "base/path.h"
#include "platform/win32/handle_file_reader.h"
#include "platform/win32/win_error.h"

namespace velmora::platform {
namespace fs = std::filesystem;
namespace {

// A folder on the way, held open without delete sharing until the file is open, so no one
// can swap it for a link in between; a link (reparse point) itself is refused.
Result<UniqueHandle> holdFolder(const fs::path& folder, const std::string& name) {
  UniqueHandle h(::CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h) return fail(lastWinError("open " + name));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h.get(), &info)) return fail(lastWinError("stat " + name));
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return fail(name + ": not a regular file", ErrorKind::kInvalid);
  }
  return h;
}

}  // namespace

Result<std::unique_ptr<FileReader>> openFileReaderNoFollow(const fs::path& base, const fs::path& rel) {
  std::string name = pathToUtf8(base / rel);
  if (rel.empty() || rel.is_absolute() || rel.has_root_name())
    return fail(name + ": bad path", ErrorKind::kInvalid);
  std::vector<UniqueHandle> held;
  fs::path at = base;
  auto last = std::prev(rel.end());
  for (auto it = rel.begin(); it != rel.end(); ++it) {
    const std::wstring part = it->native();
    if (part.empty() || part == L"." || part == L"..") return fail(name + ": bad path", ErrorKind::kInvalid);
    at /= *it;
    if (it == last) break;
    auto folder = holdFolder(at, name);
    if (!folder) return fail(folder.error());
    held.push_back(std::move(*folder));
  }
  UniqueHandle file = openForReading(at, false);
  if (!file) return fail(lastWinError("open " + name));
  return fileReaderFromHandle(std::move(file), name);
}

// The whole path below its root: the drive's root folder is the one trusted part.
Result<std::unique_ptr<FileReader>> openFileReaderNoLinks(const fs::path& path) {
  if (!path.has_root_path()) return fail(pathToUtf8(path) + ": bad path", ErrorKind::kInvalid);
  return openFileReaderNoFollow(path.root_path(), path.relative_path());
}

}  // namespace velmora::platform
