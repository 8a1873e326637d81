#pragma once
// Mutexes and their scoped locks that clang's thread-safety analysis understands. Mutex is
// BasicLockable, so std::condition_variable_any waits on it (or on a MutexLock) directly.

#include <atomic>
#include <cstdint>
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

 private:
  std::mutex mu_;
};

// A lock held in short stretches by running threads on a hot path: taken and released
// inline, with one atomic operation each while no one waits; a thread that finds it held
// looks for it awake for a moment before it sleeps, instead of being put to sleep and woken
// for a wait shorter than that.
class CAPABILITY("mutex") SpinMutex {
 public:
  SpinMutex() = default;
  SpinMutex(const SpinMutex&) = delete;
  SpinMutex& operator=(const SpinMutex&) = delete;

  void lock() ACQUIRE() {
    uint32_t free = kFree;
    if (!state_.compare_exchange_strong(free, kHeld, std::memory_order_acquire)) lockSlowly();
  }
  void unlock() RELEASE() {
    if (state_.exchange(kFree, std::memory_order_release) == kHeldAndAwaited) state_.notify_one();
  }

 private:
  static constexpr uint32_t kFree = 0, kHeld = 1, kHeldAndAwaited = 2;
  static constexpr int kSpins = 1000;
  static void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }
  void lockSlowly() ACQUIRE() {
    for (int i = 0; i < kSpins; i++) {
      uint32_t free = kFree;
      if (state_.load(std::memory_order_relaxed) == kFree &&
          state_.compare_exchange_strong(free, kHeld, std::memory_order_acquire))
        return;
      relax();
    }
    // Sleeps marked as awaited, so the unlock that ends the wait wakes a sleeper; the one
    // woken takes it marked too, as others may still sleep.
    while (state_.exchange(kHeldAndAwaited, std::memory_order_acquire) != kFree) state_.wait(kHeldAndAwaited);
  }
  std::atomic<uint32_t> state_{kFree};
};

// Holds mu from construction to destruction; unlock()/lock() let a wait release it.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mu) ACQUIRE(mu) : mu_(mu) { mu_.lock(); }
  ~MutexLock() RELEASE() {
    if (held_) mu_.unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void lock() ACQUIRE() {
    mu_.lock();
    held_ = true;
  }
  void unlock() RELEASE() {
    held_ = false;
    mu_.unlock();
  }

 private:
  Mutex& mu_;
  bool held_ = true;
};

// Holds mu from construction to destruction.
class SCOPED_CAPABILITY SpinMutexLock {
 public:
  explicit SpinMutexLock(SpinMutex& mu) ACQUIRE(mu) : mu_(mu) { mu_.lock(); }
  ~SpinMutexLock() RELEASE() { mu_.unlock(); }
  SpinMutexLock(const SpinMutexLock&) = delete;
  SpinMutexLock& operator=(const SpinMutexLock&) = delete;

 private:
  SpinMutex& mu_;
};

}  // namespace velmora
