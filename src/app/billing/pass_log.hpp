#pragma once
// What the last settlement pass did, for the status page: its outcome, the
// rows it read, settled and saw refused, the rows set aside so far, when it
// ended and when the next one starts. The settlement task records each pass;
// any thread may read. The failure is kept as a fixed text: its message, with
// the account server's answer or address, goes to the log file only.
#include <cstddef>
#include <optional>
#include <string>

#include "utils/clock.hpp"
#include "utils/latest.hpp"

namespace app::billing {

enum class PassOutcome {
  NoUser,   // nobody has signed in yet: nothing to send
  Nothing,  // no row waiting
  Settled,  // the rows went out (some may have been refused)
  Failed,   // the store or the account server failed: the rows wait for the next pass
};

// "no-user", "nothing", "settled", "failed".
const char* OutcomeName(PassOutcome outcome);

struct PassReport {
  PassOutcome outcome = PassOutcome::Nothing;
  std::size_t found = 0;     // rows read for this pass
  std::size_t settled = 0;   // rows the account server accepted
  std::size_t refused = 0;   // rows it refused
  std::size_t setAside = 0;  // rows set aside since the start
  std::string error;         // the failure that ended or marred the pass: its ShortCause
};

struct PassEntry {
  PassReport report;
  utils::Clock::TimePoint at{};    // when the pass ended
  long long atUnix = 0;            // the same moment, seconds since 1970 UTC
  utils::Clock::TimePoint next{};  // when the next pass starts
};
using PassLog = utils::Latest<std::optional<PassEntry>>;  // none before the first pass

}  // namespace app::billing
