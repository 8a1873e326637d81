#pragma once
// A process-wide hook: a function that one service publishes and others call, such as the
// radar's classic-inquiry sink or the mesh's linked-devices source. Absent until published;
// callers then skip the call. A new function replaces the old one whole. Thread-safe.

#include <functional>
#include <memory>
#include <mutex>

namespace velmora {

template <class Signature>
class Hook {
 public:
  using Function = std::function<Signature>;

  void publish(Function f) {
    auto next = std::make_shared<const Function>(std::move(f));
    std::lock_guard lock(mu_);
    fn_ = std::move(next);
  }

  // The published function, or null. The caller keeps it alive while calling it.
  std::shared_ptr<const Function> get() const {
    std::lock_guard lock(mu_);
    return fn_;
  }

 private:
  mutable std::mutex mu_;
  std::shared_ptr<const Function> fn_;  // guarded by mu_
};

}  // namespace velmora
