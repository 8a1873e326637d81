/*
 * Passes each of Clang's lock attributes through VELMORA_TSA, so one switch turns them all on or
 * off. They are checked while compiling and change nothing at run time.
 */
#pragma once
// Clang's thread-safety analysis (-Wthread-safety): lock rules the compiler checks. Other
// compilers see empty macros.

#if defined(__clang__)
#define VELMORA_TSA(x) __attribute__((x))
#else
#define VELMORA_TSA(x)
#endif

#define CAPABILITY(x) VELMORA_TSA(capability(x))
#define SCOPED_CAPABILITY VELMORA_TSA(scoped_lockable)
#define GUARDED_BY(x) VELMORA_TSA(guarded_by(x))
// Guards what a pointer points to, where GUARDED_BY guards the field itself.
#define PT_GUARDED_BY(x) VELMORA_TSA(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) VELMORA_TSA(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) VELMORA_TSA(acquired_after(__VA_ARGS__))
// The caller holds the lock on entry and still holds it on return. On a lambda, it lets a wait
// predicate read guarded fields.
#define REQUIRES(...) VELMORA_TSA(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) VELMORA_TSA(acquire_capability(__VA_ARGS__))
#define RELEASE(...) VELMORA_TSA(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) VELMORA_TSA(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) VELMORA_TSA(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(x) VELMORA_TSA(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS VELMORA_TSA(no_thread_safety_analysis)
