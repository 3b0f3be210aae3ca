#pragma once
// A client's key state as one immutable record: operations copy the current
// record at their start and use it throughout; a refresh publishes a new one.
// The lock is held only to copy or swap the reference, never across a
// request, so an operation never waits for a running refresh.
#include <memory>

#include "utils/mutex.hpp"

namespace providers {

template <class T>
class Snapshot {
 public:
  std::shared_ptr<const T> Get() const {
    utils::Lock hold(lock_);
    return value_;
  }
  void Set(std::shared_ptr<const T> value) {
    utils::Lock hold(lock_);
    value_.swap(value);  // the old record is released outside the lock
  }

 private:
  mutable utils::Mutex lock_;
  std::shared_ptr<const T> value_ LNV_GUARDED_BY(lock_) = std::make_shared<const T>();
};

}  // namespace providers
