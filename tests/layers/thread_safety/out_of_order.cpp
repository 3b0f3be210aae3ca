// Refused: two locks taken against their declared order.
#include "utils/mutex.hpp"

class Pair {
 public:
  void Swap() {
    utils::Lock second(second_);
    utils::Lock first(first_);
    std::swap(a_, b_);
  }

 private:
  utils::Mutex first_;
  utils::Mutex second_ LNV_ACQUIRED_AFTER(first_);
  int a_ LNV_GUARDED_BY(first_) = 1;
  int b_ LNV_GUARDED_BY(second_) = 2;
};

int main() {
  Pair pair;
  pair.Swap();
}
