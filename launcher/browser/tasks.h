#pragma once
// Background tasks with one owner: destroying the group asks every task to stop and joins
// it, so nothing outlives the object that started it. Thread-safe.

#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <thread>

namespace velmora::browser {

class Tasks {
 public:
  Tasks() = default;
  Tasks(const Tasks&) = delete;
  Tasks& operator=(const Tasks&) = delete;
  ~Tasks() { stopAll(); }

  // Starts fn on its own thread; it should return soon once its token asks it to stop.
  void spawn(std::function<void(std::stop_token)> fn);
  // Asks every task to stop and waits for all of them.
  void stopAll();

 private:
  struct Task {
    std::jthread thread;
    bool done = false;  // guarded by mu_
  };
  std::mutex mu_;
  std::list<Task> tasks_;  // guarded by mu_; finished ones are joined on the next spawn
};

}  // namespace velmora::browser
