#include "app/billing/backlog.hpp"

#include <algorithm>
#include <limits>

namespace app::billing {
namespace {

// What an unknown total counts as: more than any balance.
constexpr std::int64_t kUnknown = std::numeric_limits<std::int64_t>::max() / 4;

}  // namespace

void Backlog::Seed(std::unordered_map<std::string, std::int64_t> totals) {
  utils::Lock hold(lock_);
  waiting_ = std::move(totals);
  known_ = true;
}

std::int64_t Backlog::Waiting(const std::string& userId) const {
  utils::Lock hold(lock_);
  if (!known_) return kUnknown;
  const auto found = waiting_.find(userId);
  return found == waiting_.end() ? 0 : found->second;
}

bool Backlog::Claim(const std::string& userId, std::int64_t cost, const std::atomic<std::int64_t>& balance) {
  utils::Lock hold(lock_);
  if (!known_) return false;
  auto& total = waiting_[userId];
  // The balance is read after the total: the settlement stores a new
  // balance before it takes the settled rows off, so a total read without
  // them comes with the balance that has them charged.
  if (balance.load() - total < cost) {
    if (total == 0) waiting_.erase(userId);
    return false;
  }
  total += cost;
  if (total == 0) waiting_.erase(userId);
  return true;
}

void Backlog::Change(const std::string& userId, std::int64_t length) {
  utils::Lock hold(lock_);
  auto& total = waiting_[userId];
  total = std::max<std::int64_t>(total + length, 0);
  if (total == 0) waiting_.erase(userId);
}

}  // namespace app::billing
