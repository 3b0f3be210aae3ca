#include "app/billing/backlog.hpp"

namespace app::billing {

std::optional<std::int64_t> Backlog::Kept(const std::string& userId) {
  utils::Lock hold(lock_);
  const auto found = full_.find(userId);
  if (found == full_.end()) return std::nullopt;
  return found->second;
}

std::uint64_t Backlog::Mark() {
  utils::Lock hold(lock_);
  return forgotten_;
}

void Backlog::Keep(const std::string& userId, std::int64_t sum, std::uint64_t mark) {
  utils::Lock hold(lock_);
  if (mark == forgotten_) full_.insert_or_assign(userId, sum);
}

void Backlog::Forget() {
  utils::Lock hold(lock_);
  ++forgotten_;
  full_.clear();
}

}  // namespace app::billing
