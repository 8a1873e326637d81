#include "platform/folder_picker.h"

namespace velmora::platform {

Result<std::string> FolderPicker::pick(const std::string& title, const std::string& start) {
  if (!open_.try_lock()) return fail("a folder dialog is already open", ErrorKind::kBusy);
  auto result = show(title, start);
  open_.unlock();
  return result;
}

}  // namespace velmora::platform
