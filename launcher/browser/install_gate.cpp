#include "launcher/browser/install_gate.h"

namespace velmora::browser {

void InstallGate::open() {
  {
    std::lock_guard lock(mu_);
    open_ = true;
  }
  opened_.notify_all();
}

bool InstallGate::isOpen() const {
  std::lock_guard lock(mu_);
  return open_;
}

std::shared_lock<std::shared_mutex> InstallGate::browserStart() {
  {
    std::unique_lock lock(mu_);
    opened_.wait(lock, [this] { return open_; });
  }
  return std::shared_lock(work_);
}

std::unique_lock<std::shared_mutex> InstallGate::installWork() { return std::unique_lock(work_); }

}  // namespace velmora::browser
