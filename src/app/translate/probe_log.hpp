#pragma once
// The channels the last initialisation found working, and when, for the
// status page. The initialisation endpoint records each run; any thread may
// read. Both take one short lock.
#include <optional>
#include <string>
#include <vector>

#include "utils/clock.hpp"
#include "utils/mutex.hpp"

namespace app::translate {

class ProbeLog {
 public:
  struct Entry {
    std::vector<std::string> working;  // the names the client knows them by, sorted
    utils::Clock::TimePoint at{};
    long long atUnix = 0;  // the same moment, seconds since 1970 UTC
  };
  void Record(Entry entry);
  std::optional<Entry> Last() const;

 private:
  mutable utils::Mutex lock_;
  std::optional<Entry> last_ LNV_GUARDED_BY(lock_);
};

}  // namespace app::translate
