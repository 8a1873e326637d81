#include "platform/profile_lock.h"

#include "platform/win32/win_api.h"

namespace velmora::platform {

bool lockFileHeld(const std::filesystem::path& lockFile) {
  // A running browser keeps its lock file open without sharing: our open then fails.
  HANDLE h =
      ::CreateFileW(lockFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    ::CloseHandle(h);
    return false;
  }
  DWORD err = ::GetLastError();
  return err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND;
}

}  // namespace velmora::platform
