#pragma once
// The native folder chooser. Windows: IFileOpenDialog in folder mode on a thread of its own
// in a single-threaded COM apartment. POSIX: zenity's directory chooser when a display
// exists, otherwise "cancelled" and a log line.

#include <memory>
#include <string>

#include "base/error.h"

namespace velmora::platform {

// The error text of a dialog the user closed without choosing; callers test it with is().
inline const Error kPickCancelled{"cancelled"};

class FolderPicker {
 public:
  virtual ~FolderPicker() = default;
  // Shows the dialog with title, opened at start (when not empty), and blocks until it
  // closes. Gives the chosen folder's path, kPickCancelled when the user cancelled, or
  // "a folder dialog is already open" at once while another pick of this picker runs.
  // The lock is process-wide: only one dialog is ever open. Thread-safe.
  Result<std::string> pick(const std::string& title, const std::string& start);

 protected:
  // Shows one dialog; never called twice at once.
  virtual Result<std::string> show(const std::string& title, const std::string& start) = 0;
};

std::unique_ptr<FolderPicker> makeFolderPicker();

}  // namespace velmora::platform
