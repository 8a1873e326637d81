#pragma once
// Counts one piece of update work in the launcher's busy count for as long as it lives, so
// the lifeguard does not end the launcher meanwhile. A null count counts nothing.

#include <atomic>

namespace velmora::update {

class BusyCount {
 public:
  explicit BusyCount(std::atomic<int>* count) : count_(count) {
    if (count_ != nullptr) ++*count_;
  }
  ~BusyCount() {
    if (count_ != nullptr) --*count_;
  }
  BusyCount(const BusyCount&) = delete;
  BusyCount& operator=(const BusyCount&) = delete;

 private:
  std::atomic<int>* count_;
};

}  // namespace velmora::update
