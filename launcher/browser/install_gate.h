#pragma once
// Keeps browser starts and work that replaces install files apart. Browser starts wait
// until the launcher's start steps (pending update, sync, branding) are done, and while a
// rollback or update replaces an install. Thread-safe.
// Lock order: the gate before profileMu.

#include <condition_variable>
#include <shared_mutex>

#include "base/mutex.h"

namespace velmora::browser {

class InstallGate {
 public:
  // The start steps are done; browser starts may go ahead. Called once by the core.
  void open();
  bool isOpen() const;
  // Held for the length of one browser start; waits for open() and for install work.
  std::shared_lock<std::shared_mutex> browserStart();
  // Held while install files are replaced; waits for starts in progress to finish.
  std::unique_lock<std::shared_mutex> installWork();

 private:
  mutable Mutex mu_;
  std::condition_variable_any opened_;
  bool open_ GUARDED_BY(mu_) = false;
  std::shared_mutex work_;
};

}  // namespace velmora::browser
