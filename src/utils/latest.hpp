#pragma once
// The latest value one side records and any thread reads: a copy goes in or
// out under one short lock. Empty until the first Set.
#include <optional>
#include <utility>

#include "utils/mutex.hpp"

namespace utils {

template <class T>
class Latest {
 public:
  void Set(T value) {
    Lock hold(lock_);
    value_ = std::move(value);
  }
  std::optional<T> Get() const {
    Lock hold(lock_);
    return value_;
  }

 private:
  mutable Mutex lock_;
  std::optional<T> value_ LNV_GUARDED_BY(lock_);
};

}  // namespace utils
