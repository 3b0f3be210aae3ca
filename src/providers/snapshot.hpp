#pragma once
// A client's key state as one immutable record: operations copy the current
// record at their start and use it throughout; a refresh publishes a new one.
// The lock is held only to copy or swap the reference, never across a
// request, so an operation never waits for a running refresh.
#include <memory>
#include <mutex>

namespace providers {

template <class T>
class Snapshot {
 public:
  std::shared_ptr<const T> Get() const {
    std::lock_guard hold(lock_);
    return value_;
  }
  void Set(std::shared_ptr<const T> value) {
    std::lock_guard hold(lock_);
    value_.swap(value);  // the old record is released outside the lock
  }

 private:
  mutable std::mutex lock_;
  std::shared_ptr<const T> value_ = std::make_shared<const T>();
};

}  // namespace providers
