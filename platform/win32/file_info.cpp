/*
 * Reads file kind, size and modification time without following links, for one path or for the
 * entries of a folder. Both entry points go through infoOf, and a folder scan asks for the size
 * only where the caller's predicate wants it.
 */
#include "platform/file_info.h"

#include <chrono>
#include <system_error>

#include "base/file.h"
#include "base/path.h"

namespace velmora::platform {
namespace fs = std::filesystem;
namespace {

// A reparse point (symbolic link or junction) counts as neither file nor folder, like a link.
Result<FileInfo> infoOf(const fs::path& path, bool wantSize) {
  std::error_code ec;
  // Looks at the link itself; fs::status would report the kind of its target.
  fs::file_status st = fs::symlink_status(path, ec);
  if (ec) return fail(fsError("stat " + pathToUtf8(path), ec));
  FileInfo info;
  info.regular = fs::is_regular_file(st);
  info.folder = fs::is_directory(st);
  // Folders and links leave here too, with size and time still at their defaults.
  if (!wantSize || !info.regular) return info;
  info.size = fs::file_size(path, ec);
  if (ec) return fail(fsError("stat " + pathToUtf8(path), ec));
  auto written = fs::last_write_time(path, ec);
  if (ec) return fail(fsError("stat " + pathToUtf8(path), ec));
  // The file clock has its own epoch, so the time is converted to the system clock before it is
  // counted in nanoseconds since 1970.
  auto sinceEpoch = std::chrono::file_clock::to_sys(written).time_since_epoch();
  info.mtimeNs = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count();
  return info;
}

}  // namespace

Result<FileInfo> fileInfoNoFollow(const fs::path& path) { return infoOf(path, true); }

Result<std::vector<FolderEntry>> scanFolder(const fs::path& dir,
                                            const std::function<bool(std::string_view name)>& wantSize) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return fail(fsError("open folder " + pathToUtf8(dir), ec));
  std::vector<FolderEntry> out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    FolderEntry e;
    e.name = pathToUtf8(it->path().filename());
    auto kind = infoOf(it->path(), false);
    // An entry that cannot be examined, such as one deleted during the scan, is left out and does
    // not fail the whole scan.
    if (!kind) continue;
    e.info = *kind;
    // The kind is known by now, so wantSize is asked about regular files only.
    if (e.info.regular && wantSize(e.name)) {
      auto sized = infoOf(it->path(), true);
      if (!sized) continue;
      e.info = *sized;
      e.sized = true;
    }
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace velmora::platform
