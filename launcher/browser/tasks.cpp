#include "launcher/browser/tasks.h"

namespace velmora::browser {

void Tasks::spawn(std::function<void(std::stop_token)> fn) {
  std::list<Task> finished;  // joined when this function returns, outside the lock
  std::lock_guard lock(mu_);
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    auto next = std::next(it);
    if (it->done) finished.splice(finished.end(), tasks_, it);
    it = next;
  }
  Task& task = tasks_.emplace_back();
  task.thread = std::jthread([this, &task, fn = std::move(fn)](std::stop_token stop) {
    fn(stop);
    std::lock_guard doneLock(mu_);
    task.done = true;
  });
}

void Tasks::stopAll() {
  // A stopping task may still start another one, so repeat until none is left.
  for (;;) {
    std::list<Task> batch;  // joined at the end of each round, outside the lock
    {
      std::lock_guard lock(mu_);
      if (tasks_.empty()) return;
      batch.splice(batch.end(), tasks_);
      for (Task& t : batch) t.thread.request_stop();
    }
  }
}

}  // namespace velmora::browser
