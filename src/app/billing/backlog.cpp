#include "app/billing/backlog.hpp"

#include <algorithm>

namespace app::billing {

void Backlog::Seed(std::unordered_map<std::string, std::int64_t> totals) {
  utils::Lock hold(lock_);
  waiting_ = std::move(totals);
}

std::int64_t Backlog::Waiting(const std::string& userId) const {
  utils::Lock hold(lock_);
  const auto found = waiting_.find(userId);
  return found == waiting_.end() ? 0 : found->second;
}

void Backlog::Change(const std::string& userId, std::int64_t length) {
  utils::Lock hold(lock_);
  auto& total = waiting_[userId];
  total = std::max<std::int64_t>(total + length, 0);
  if (total == 0) waiting_.erase(userId);
}

}  // namespace app::billing
