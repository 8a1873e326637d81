#pragma once
// A process-wide hook: a function that one service publishes and others call, such as the
// radar's classic-inquiry sink or the mesh's linked-devices source. Absent until published;
// callers then skip the call. A new function replaces the old one whole. Thread-safe.

#include <functional>
#include <memory>

#include "base/mutex.h"

namespace velmora {

template <class Signature>
class Hook {
 public:
  using Function = std::function<Signature>;

  void publish(Function f) {
    auto next = std::make_shared<const Function>(std::move(f));
    MutexLock lock(mu_);
    fn_ = std::move(next);
  }

  // The published function, or null. The caller keeps it alive while calling it.
  std::shared_ptr<const Function> get() const {
    MutexLock lock(mu_);
    return fn_;
  }

 private:
  mutable Mutex mu_;
  std::shared_ptr<const Function> fn_ GUARDED_BY(mu_);
};

}  // namespace velmora
