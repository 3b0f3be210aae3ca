// Refused: a guarded member touched without its lock.
#include "utils/mutex.hpp"

class Counter {
 public:
  void Add() { ++count_; }

 private:
  utils::Mutex lock_;
  int count_ LNV_GUARDED_BY(lock_) = 0;
};

int main() {
  Counter counter;
  counter.Add();
}
