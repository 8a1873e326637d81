/*
 * Uses a named system mutex as the sign of a running instance. The name exists while a handle to
 * it is open, so the returned lock object holds it until it is destroyed.
 */
#include "platform/instance_lock.h"

#include "platform/win32/handle.h"
#include "platform/win32/win_error.h"

namespace velmora::platform {
namespace {

class MutexLock final : public InstanceLock {
 public:
  explicit MutexLock(HANDLE h) : h_(h) {}

 private:
  UniqueHandle h_;
};

}  // namespace

Result<std::unique_ptr<InstanceLock>> acquireInstanceLock(const std::string& name) {
  HANDLE h = ::CreateMutexW(nullptr, TRUE, toWide(name).c_str());
  DWORD err = ::GetLastError();
  if (h == nullptr) return fail(winError("CreateMutex " + name, err));
  // CreateMutexW returns a valid handle for a name that is already taken too, so only the last
  // error tells the cases apart.
  if (err == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(h);
    return fail(Error(name + " already exists", ErrorKind::kExists, ERROR_ALREADY_EXISTS));
  }
  return std::unique_ptr<InstanceLock>(std::make_unique<MutexLock>(h));
}

}  // namespace velmora::platform
