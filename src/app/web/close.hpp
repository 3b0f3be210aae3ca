#pragma once
// The close operation shared by the exit route and the signal path.
#include <functional>
#include <thread>
#include <vector>

#include "utils/clock.hpp"
#include "utils/mutex.hpp"

namespace app::web {

class Closer {
 public:
  // `terminate` ends the process with a status (it asks main to shut down);
  // the timers run on `clock`, which outlives the closer.
  Closer(const utils::Clock& clock, std::function<void(int)> terminate);
  // Stops and joins the timers that have not fired.
  ~Closer();
  Closer(const Closer&) = delete;
  Closer& operator=(const Closer&) = delete;

  // Under the exit lock: marks the process as exiting, logs "process is
  // exiting..." and starts a timer that after 500 ms clears the mark, logs
  // "process has exited!" and calls terminate(0). Returns at once.
  void Close();

  // The signal path's close: marks the process as exiting and logs "process
  // is exiting..." without a timer; the caller ends the process itself.
  void CloseNow();

  // Whether a Close is waiting for its timer.
  bool Exiting() const;

 private:
  // The exit lock serialises Close; each Close starts one timer thread,
  // owned here, that waits 500 ms (or until the destructor asks it to stop)
  // and then takes the lock only to clear the mark.
  mutable utils::Mutex lock_;
  const utils::Clock& clock_;
  bool exiting_ LNV_GUARDED_BY(lock_) = false;
  const std::function<void(int)> terminate_;
  std::vector<std::jthread> timers_ LNV_GUARDED_BY(lock_);
};

}  // namespace app::web
