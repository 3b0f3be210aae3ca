#include "logging/recent_lines.hpp"

namespace logging {

void RecentLines::Add(Level level, std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  Line kept{level, std::string(line)};  // copied before the lock is taken
  utils::Lock hold(lock_);
  lines_.push_back(std::move(kept));
  while (lines_.size() > capacity_) lines_.pop_front();
}

std::vector<RecentLines::Line> RecentLines::Lines() const {
  utils::Lock hold(lock_);
  return {lines_.begin(), lines_.end()};
}

}  // namespace logging
