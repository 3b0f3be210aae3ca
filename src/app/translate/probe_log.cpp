#include "app/translate/probe_log.hpp"

#include <algorithm>

namespace app::translate {

void ProbeLog::Record(Entry entry) {
  std::sort(entry.working.begin(), entry.working.end());
  utils::Lock hold(lock_);
  last_ = std::move(entry);
}

std::optional<ProbeLog::Entry> ProbeLog::Last() const {
  utils::Lock hold(lock_);
  return last_;
}

}  // namespace app::translate
