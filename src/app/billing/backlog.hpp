#pragma once
// Users' first pages of unsettled bills whose sums cannot change: the
// backlog check reads the sum of Length over a user's first page (20 rows,
// ascending id) of live "success" bills before every translation. Once that
// page is full, new bills (which get higher ids) land behind it, so its sum
// stays as it is until a bill row is updated or deleted. Such sums are kept
// here, per user, until BillService forgets them on the next update or
// delete; a page that is not full is read from the store every time.
//
// Locking: `lock_` guards the sums and the mark; it is held only to read or
// change them, never while the store is used.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "utils/mutex.hpp"

namespace app::billing {

class Backlog {
 public:
  // The kept sum of the user's full first page, if there is one.
  std::optional<std::int64_t> Kept(const std::string& userId);
  // Taken before reading a page from the store: Keep stores the sum read
  // only if nothing was forgotten since, since a delete or update that
  // committed before the sum was kept may not be in it.
  std::uint64_t Mark();
  void Keep(const std::string& userId, std::int64_t sum, std::uint64_t mark);
  // Drops every kept sum; called after bill rows were updated or deleted.
  void Forget();

 private:
  utils::Mutex lock_;
  std::uint64_t forgotten_ LNV_GUARDED_BY(lock_) = 0;  // how many times Forget ran
  std::unordered_map<std::string, std::int64_t> full_ LNV_GUARDED_BY(lock_);
};

}  // namespace app::billing
