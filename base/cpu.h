#pragma once
// What the CPU offers beyond the baseline the tree is built for: for the few loops that are
// built for more as well and choose at run time.

namespace velmora {

// Whether this CPU (and its operating system) runs AVX2 code. Asked on first use, so a
// static constructor does not ask before the runtime has looked at the CPU.
inline bool haveAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool have = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return have;
#else
  return false;
#endif
}

}  // namespace velmora
