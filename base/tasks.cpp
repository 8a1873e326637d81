/*
 * Runs each function on a jthread of its own and keeps the tasks in a list. Finished ones are
 * joined at the next spawn, the rest in stopAndJoin, after which spawn drops new work.
 */
#include "base/tasks.h"

#include <vector>

namespace velmora {

TaskGroup::~TaskGroup() { stopAndJoin(); }

void TaskGroup::spawn(std::function<void()> fn) {
  spawn([fn = std::move(fn)](std::stop_token) { fn(); });
}

void TaskGroup::spawn(std::function<void(std::stop_token)> fn) {
  MutexLock lock(mu_);
  if (stopping_) return;
  reapLocked();
  auto task = std::make_shared<Task>();
  tasks_.push_back(task);
  // mu_ is held until the thread is assigned, so no other method sees a listed task without its
  // thread.
  task->thread = std::jthread([task, fn = std::move(fn)](std::stop_token stop) {
    fn(stop);
    task->done = true;
  });
}

void TaskGroup::reapLocked() {
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if ((*it)->done) {
      (*it)->thread.join();
      it = tasks_.erase(it);
    } else {
      ++it;
    }
  }
}

void TaskGroup::stopAndJoin() {
  std::list<std::shared_ptr<Task>> tasks;
  {
    MutexLock lock(mu_);
    stopping_ = true;
    // Swapped out so that the joins run without mu_: a task that calls spawn meanwhile can take
    // the lock and return.
    tasks.swap(tasks_);
  }
  // All are asked before the first join, so they wind down side by side.
  for (auto& t : tasks) t->thread.request_stop();
  for (auto& t : tasks) {
    if (t->thread.joinable()) t->thread.join();
  }
}

}  // namespace velmora
