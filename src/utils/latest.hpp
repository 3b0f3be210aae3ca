#pragma once
// The latest value one side records and any thread reads: Get copies it out
// and Set swaps a new one in, each under one short lock that is never held
// for anything else; the value Set replaces is released after the lock.
// A record too large to copy is held as a shared_ptr<const R>: a reader
// keeps the record it took for as long as it needs it, while a writer
// publishes the next. A value that may be absent until the first Set is a
// std::optional.
#include <utility>

#include "utils/mutex.hpp"

namespace utils {

template <class T>
class Latest {
 public:
  Latest() = default;
  explicit Latest(T initial) : value_(std::move(initial)) {}

  // The previous value, swapped into `value`, is destroyed after the lock
  // is released: a parameter outlives the function's locals.
  void Set(T value) {
    Lock hold(lock_);
    std::swap(value_, value);
  }
  T Get() const {
    Lock hold(lock_);
    return value_;
  }

 private:
  mutable Mutex lock_;
  T value_ LNV_GUARDED_BY(lock_){};
};

}  // namespace utils
