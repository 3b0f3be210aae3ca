// Accepted: each member under its lock, the two locks in their declared
// order, a condition variable waiting on the scoped lock, a reader and a
// writer of a shared mutex.
#include <condition_variable>
#include <utility>

#include "utils/mutex.hpp"

class Pair {
 public:
  void Swap() {
    utils::Lock first(first_);
    utils::Lock second(second_);
    std::swap(a_, b_);
    changed_.notify_all();
  }
  void WaitForSwap() {
    utils::Lock first(first_);
    changed_.wait(first, [this]() LNV_REQUIRES(first_) { return a_ == 2; });
  }

 private:
  utils::Mutex first_;
  utils::Mutex second_ LNV_ACQUIRED_AFTER(first_);
  std::condition_variable_any changed_;
  int a_ LNV_GUARDED_BY(first_) = 1;
  int b_ LNV_GUARDED_BY(second_) = 2;
};

class Shared {
 public:
  int Read() {
    utils::ReaderLock reading(lock_);
    return value_;
  }
  void Write(int value) {
    utils::WriterLock writing(lock_);
    value_ = value;
  }

 private:
  utils::SharedMutex lock_;
  int value_ LNV_GUARDED_BY(lock_) = 0;
};

int main() {
  Pair pair;
  pair.Swap();
  pair.WaitForSwap();
  Shared shared;
  shared.Write(1);
  return shared.Read() == 1 ? 0 : 1;
}
