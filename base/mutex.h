#pragma once
// A mutex and its scoped lock that clang's thread-safety analysis understands. Mutex is
// BasicLockable, so std::condition_variable_any waits on it (or on a MutexLock) directly.

#include <mutex>

#include "base/thread_annotations.h"

namespace velmora {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() { mu_.lock(); }
  void unlock() RELEASE() { mu_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mu_.try_lock(); }
  // Looks for the lock awake for a moment before it sleeps: for a lock held in short
  // stretches by running threads, which an ordinary lock() would sleep and be woken for.
  void lockSpinning() ACQUIRE() {
    for (int i = 0; i < kSpins; i++) {
      if (mu_.try_lock()) return;
      relax();
    }
    mu_.lock();
  }

 private:
  static constexpr int kSpins = 1000;
  static void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }
  std::mutex mu_;
};

// Asks MutexLock for Mutex::lockSpinning.
struct SpinFirst {};

// Holds mu from construction to destruction; unlock()/lock() let a wait release it.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mu) ACQUIRE(mu) : mu_(mu) { mu_.lock(); }
  MutexLock(Mutex& mu, SpinFirst) ACQUIRE(mu) : mu_(mu), spin_(true) { mu_.lockSpinning(); }
  ~MutexLock() RELEASE() {
    if (held_) mu_.unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void lock() ACQUIRE() {
    if (spin_) {
      mu_.lockSpinning();
    } else {
      mu_.lock();
    }
    held_ = true;
  }
  void unlock() RELEASE() {
    held_ = false;
    mu_.unlock();
  }

 private:
  Mutex& mu_;
  bool held_ = true;
  const bool spin_ = false;
};

}  // namespace velmora
