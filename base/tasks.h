#pragma once
// Owner of fire-and-forget work: every task started here is asked to stop and joined when
// the group is destroyed, so nothing outlives its owner. Thread-safe.

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <stop_token>
#include <thread>

#include "base/mutex.h"

namespace velmora {

class TaskGroup {
 public:
  TaskGroup() = default;
  ~TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Runs fn on a thread of its own; fn should return soon after stop is requested.
  void spawn(std::function<void(std::stop_token)> fn);
  void spawn(std::function<void()> fn);
  // Asks every task to stop and waits for all of them.
  void stopAndJoin();

 private:
  struct Task {
    std::jthread thread;
    std::atomic<bool> done{false};  // set as the task's last step, so reaping joins at once
  };
  void reapLocked() REQUIRES(mu_);

  Mutex mu_;
  std::list<std::shared_ptr<Task>> tasks_ GUARDED_BY(mu_);
  bool stopping_ GUARDED_BY(mu_) = false;
};

}  // namespace velmora
