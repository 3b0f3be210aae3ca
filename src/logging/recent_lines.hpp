#pragma once
// The last few warning and error entries of a log channel, kept in memory
// for the status page. An entry is kept as its time, level, caller and the
// message's fixed text with the values left out (the "{}" stay): the values
// are chat texts, peers' answers and addresses, which stay in the log file,
// readable by its owner only. Any thread may add or read; both take one
// short lock, held only to copy a line in or out.
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "logging/level.hpp"
#include "utils/mutex.hpp"

namespace logging {

class RecentLines {
 public:
  struct Line {
    Level level;
    std::string text;  // the line, without its line break
  };

  // Keeps the last `capacity` lines.
  explicit RecentLines(std::size_t capacity) : capacity_(capacity) {}

  void Add(Level level, std::string_view line);

  // Oldest first.
  std::vector<Line> Lines() const;

 private:
  const std::size_t capacity_;
  mutable utils::Mutex lock_;
  std::deque<Line> lines_ LNV_GUARDED_BY(lock_);
};

}  // namespace logging
