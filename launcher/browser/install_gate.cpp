#include "launcher/browser/install_gate.h"

namespace velmora::browser {

void InstallGate::open() {
  {
    MutexLock lock(mu_);
    open_ = true;
  }
  opened_.notify_all();
}

bool InstallGate::isOpen() const {
  MutexLock lock(mu_);
  return open_;
}

std::shared_lock<std::shared_mutex> InstallGate::browserStart() {
  {
    MutexLock lock(mu_);
    opened_.wait(lock, [this]() REQUIRES(mu_) { return open_; });
  }
  return std::shared_lock(work_);
}

std::unique_lock<std::shared_mutex> InstallGate::installWork() { return std::unique_lock(work_); }

}  // namespace velmora::browser
