/*
 * Maps folder names to the user's real shell folders, with a folder under home as the fallback,
 * and tells whether a path lies on a removable drive.
 */
#include "platform/known_folders.h"

#include <array>
#include <string>
#include <utility>

#include "platform/win32/known_folder_path.h"

namespace velmora::platform {
namespace fs = std::filesystem;

fs::path knownFolderPath(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  fs::path out;
  // The shell allocates the string, so it is copied into out and then freed, on failure too;
  // freeing null does nothing.
  if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &path)) && path != nullptr) out = path;
  ::CoTaskMemFree(path);
  return out;
}

fs::path knownFolder(std::string_view name, const fs::path& home) {
  static const std::array<std::pair<std::string_view, const KNOWNFOLDERID*>, 5> kFolders{{
      {"Documents", &FOLDERID_Documents},
      {"Pictures", &FOLDERID_Pictures},
      {"Music", &FOLDERID_Music},
      {"Videos", &FOLDERID_Videos},
      {"Downloads", &FOLDERID_Downloads},
  }};
  for (auto [known, id] : kFolders) {
    if (name != known) continue;
    fs::path found = knownFolderPath(*id);
    if (found.is_absolute()) return found.lexically_normal();
    // A known name without an absolute answer from the shell falls back to home as well.
    break;
  }
  // The char8_t string makes the path read the bytes as UTF-8 instead of the active code page.
  return home / fs::path(std::u8string(name.begin(), name.end()));
}

bool removableDrive(const fs::path& path) {
  // Only a drive-letter path names a drive ("E:\..."); a UNC path or a relative one does not.
  const std::wstring& p = path.native();
  if (p.size() < 2 || p[1] != L':') return false;
  // GetDriveTypeW wants a root with its trailing backslash: "E:\Photos" gives "E:\", and so does
  // "E:".
  std::wstring root = p.substr(0, 2) + L"\\";
  return ::GetDriveTypeW(root.c_str()) == DRIVE_REMOVABLE;
}

}  // namespace velmora::platform
