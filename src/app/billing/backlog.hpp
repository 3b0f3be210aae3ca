#pragma once
// What waits for settlement: per user id, the characters of the live
// "success" bill rows in the store, and the costs the balance gate has let
// through whose calls are still under way. The balance gate takes it off
// the account server's balance, which knows only settled rows, and the busy
// check compares it with its limit; neither reads the store for it.
//
// The totals are read from the store once (Seed, before the service takes
// requests) and then kept in step by BillService, through which every
// insert, update and delete of bill rows goes: it tells the backlog after
// each commit. Until Seed has run, or when it could not, everything counts
// as waiting: nothing is let through on a total that is not known. A total
// never goes below zero.
//
// Locking: `lock_` guards the totals; it is held only to read or change
// them, never while the store is used.
#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "utils/mutex.hpp"

namespace app::billing {

class Backlog {
 public:
  // Replaces every total with `totals` (user id -> characters).
  void Seed(std::unordered_map<std::string, std::int64_t> totals);
  // The characters waiting for `userId` (0 when none).
  std::int64_t Waiting(const std::string& userId) const;
  // Lets `cost` through when `balance` less what waits covers it, and then
  // counts it as waiting, in one step: requests at the same moment cannot
  // all pass on the same balance. The caller gives it back with
  // Change(userId, -cost) once the call's bill is stored or the call failed.
  bool Claim(const std::string& userId, std::int64_t cost, const std::atomic<std::int64_t>& balance);
  // A committed change of `length` characters of `userId`'s waiting rows:
  // positive for an insert, negative for a delete.
  void Change(const std::string& userId, std::int64_t length);

 private:
  mutable utils::Mutex lock_;
  bool known_ LNV_GUARDED_BY(lock_) = false;
  std::unordered_map<std::string, std::int64_t> waiting_ LNV_GUARDED_BY(lock_);
};

}  // namespace app::billing
