#pragma once
// The channels the last initialisation found working, and when, for the
// status page. The initialisation endpoint records each run; any thread may
// read.
#include <optional>
#include <string>
#include <vector>

#include "utils/clock.hpp"
#include "utils/latest.hpp"

namespace app::translate {

struct ProbeEntry {
  std::vector<std::string> working;  // the names the client knows them by, sorted
  utils::Clock::TimePoint at{};
  long long atUnix = 0;  // the same moment, seconds since 1970 UTC
};
using ProbeLog = utils::Latest<std::optional<ProbeEntry>>;  // none before the first run

}  // namespace app::translate
