#pragma once
// A mutex and its scoped lock that clang's thread-safety analysis
// (-Wthread-safety, run by scripts/lint) understands. A member marked
// LNV_GUARDED_BY(m) may be touched only with m held; a function marked
// LNV_REQUIRES(m) may be called only with m held (a predicate that a
// condition variable calls under the lock carries that mark too). Other
// compilers see no marks.
#include <mutex>

#if defined(__clang__)
#define LNV_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define LNV_THREAD_ANNOTATION(x)
#endif

#define LNV_CAPABILITY(name) LNV_THREAD_ANNOTATION(capability(name))
#define LNV_SCOPED_CAPABILITY LNV_THREAD_ANNOTATION(scoped_lockable)
#define LNV_GUARDED_BY(m) LNV_THREAD_ANNOTATION(guarded_by(m))
#define LNV_REQUIRES(...) LNV_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define LNV_ACQUIRE(...) LNV_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define LNV_RELEASE(...) LNV_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// For a wait helper that, like std::condition_variable_any, calls the
// caller's predicate under the caller's lock: the analysis cannot follow a
// lock passed in as a template argument.
#define LNV_NO_THREAD_SAFETY_ANALYSIS LNV_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace utils {

class LNV_CAPABILITY("mutex") Mutex {
 public:
  void lock() LNV_ACQUIRE() { m_.lock(); }
  void unlock() LNV_RELEASE() { m_.unlock(); }

 private:
  std::mutex m_;
};

// Holds a Mutex from construction to the end of the scope. unlock() and
// lock() step out and back in; std::condition_variable_any waits on it.
class LNV_SCOPED_CAPABILITY Lock {
 public:
  explicit Lock(Mutex& m) LNV_ACQUIRE(m) : m_(m) { m_.lock(); }
  ~Lock() LNV_RELEASE() {
    if (held_) m_.unlock();
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void lock() LNV_ACQUIRE() {
    m_.lock();
    held_ = true;
  }
  void unlock() LNV_RELEASE() {
    held_ = false;
    m_.unlock();
  }

 private:
  Mutex& m_;
  bool held_ = true;
};

}  // namespace utils
