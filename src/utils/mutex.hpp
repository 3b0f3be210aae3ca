#pragma once
// A mutex, a reader-writer mutex and their scoped locks that clang's
// thread-safety analysis (-Wthread-safety, run by scripts/lint --threads)
// understands. A member marked LNV_GUARDED_BY(m) may be touched only with m
// held (read with m shared, when m is a SharedMutex); a function marked
// LNV_REQUIRES(m) may be called only with m held (a predicate that a
// condition variable calls under the lock carries that mark too). Two locks
// ever held together declare their order on one of them
// (LNV_ACQUIRED_AFTER / LNV_ACQUIRED_BEFORE, naming the other lock's
// declaration: the order holds for every instance). Other compilers see no
// marks.
#include <mutex>
#include <shared_mutex>

#if defined(__clang__)
#define LNV_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define LNV_THREAD_ANNOTATION(x)
#endif

#define LNV_CAPABILITY(name) LNV_THREAD_ANNOTATION(capability(name))
#define LNV_SCOPED_CAPABILITY LNV_THREAD_ANNOTATION(scoped_lockable)
#define LNV_GUARDED_BY(m) LNV_THREAD_ANNOTATION(guarded_by(m))
#define LNV_ACQUIRED_AFTER(...) LNV_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define LNV_ACQUIRED_BEFORE(...) LNV_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define LNV_REQUIRES(...) LNV_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define LNV_REQUIRES_SHARED(...) LNV_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define LNV_ACQUIRE(...) LNV_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define LNV_ACQUIRE_SHARED(...) LNV_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define LNV_TRY_ACQUIRE(...) LNV_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define LNV_RELEASE(...) LNV_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define LNV_RELEASE_SHARED(...) LNV_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define LNV_RETURN_CAPABILITY(m) LNV_THREAD_ANNOTATION(lock_returned(m))
// For a wait helper that, like std::condition_variable_any, calls the
// caller's predicate under the caller's lock: the analysis cannot follow a
// lock passed in as a template argument.
#define LNV_NO_THREAD_SAFETY_ANALYSIS LNV_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace utils {

class LNV_CAPABILITY("mutex") Mutex {
 public:
  void lock() LNV_ACQUIRE() { m_.lock(); }
  void unlock() LNV_RELEASE() { m_.unlock(); }
  // Takes the mutex only when it is free; true when it did.
  bool try_lock() LNV_TRY_ACQUIRE(true) { return m_.try_lock(); }

 private:
  std::mutex m_;
};

// Taken alone (lock) by a writer, shared (lock_shared) by readers.
class LNV_CAPABILITY("mutex") SharedMutex {
 public:
  void lock() LNV_ACQUIRE() { m_.lock(); }
  void unlock() LNV_RELEASE() { m_.unlock(); }
  void lock_shared() LNV_ACQUIRE_SHARED() { m_.lock_shared(); }
  void unlock_shared() LNV_RELEASE_SHARED() { m_.unlock_shared(); }

 private:
  std::shared_mutex m_;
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

// Holds a SharedMutex alone from construction to the end of the scope.
class LNV_SCOPED_CAPABILITY WriterLock {
 public:
  explicit WriterLock(SharedMutex& m) LNV_ACQUIRE(m) : m_(m) { m_.lock(); }
  ~WriterLock() LNV_RELEASE() { m_.unlock(); }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

 private:
  SharedMutex& m_;
};

// Holds a SharedMutex shared from construction to the end of the scope.
class LNV_SCOPED_CAPABILITY ReaderLock {
 public:
  explicit ReaderLock(SharedMutex& m) LNV_ACQUIRE_SHARED(m) : m_(m) { m_.lock_shared(); }
  ~ReaderLock() LNV_RELEASE() { m_.unlock_shared(); }
  ReaderLock(const ReaderLock&) = delete;
  ReaderLock& operator=(const ReaderLock&) = delete;

 private:
  SharedMutex& m_;
};

}  // namespace utils
