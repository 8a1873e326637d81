#pragma once
// Top-level windows as a test lays them out; records which were restored and brought
// to the front. Thread-safe.

#include <vector>

#include "base/mutex.h"
#include "platform/window_focus.h"

namespace velmora::platform {

class SimWindowFocus final : public WindowFocus {
 public:
  explicit SimWindowFocus(std::vector<TopWindow> windows) : windows_(std::move(windows)) {}

  Result<std::vector<TopWindow>> topWindows() override;
  void restore(uintptr_t handle) override;
  bool bringToFront(uintptr_t handle) override;

  std::vector<uintptr_t> restored() const;
  std::vector<uintptr_t> broughtToFront() const;

 private:
  mutable Mutex mu_;
  std::vector<TopWindow> windows_ GUARDED_BY(mu_);
  std::vector<uintptr_t> restored_ GUARDED_BY(mu_);
  std::vector<uintptr_t> front_ GUARDED_BY(mu_);
};

}  // namespace velmora::platform
