#include "platform/folder_picker.h"

#include "base/mutex.h"

namespace velmora::platform {
namespace {

Mutex& dialogOpen() {
  static Mutex mu;  // held while a folder dialog is open anywhere in the process
  return mu;
}

}  // namespace

Result<std::string> FolderPicker::pick(const std::string& title, const std::string& start) {
  Mutex& open = dialogOpen();
  if (!open.try_lock()) return fail("a folder dialog is already open", ErrorKind::kBusy);
  auto result = show(title, start);
  open.unlock();
  return result;
}

}  // namespace velmora::platform
