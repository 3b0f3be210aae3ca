#pragma once
// Where the back end reads time: the steady clock for deadlines, periods
// and idle limits, the wall clock for token expiry. The application owns one
// SystemClock and hands it to whatever time decides for; a test hands a
// clock of its own and moves it, so that what time decides happens when the
// test says, without sleeping.
//
// A wait for a time on the clock goes through WaitUntil, which asks the
// clock when to look again (WakeBy): the system clock at the time itself, a
// test clock after a short real while, to see whether it has been moved.
#include <chrono>
#include <condition_variable>
#include <stop_token>

#include "utils/mutex.hpp"

namespace utils {

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual TimePoint Now() const = 0;
  virtual std::chrono::system_clock::time_point WallNow() const = 0;
  // The real steady time by which a wait for `when` on this clock looks again.
  virtual std::chrono::steady_clock::time_point WakeBy(TimePoint when) const = 0;

  // Whole seconds since 1970-01-01 UTC on the wall clock.
  long long UnixSeconds() const {
    return std::chrono::duration_cast<std::chrono::seconds>(WallNow().time_since_epoch()).count();
  }
};

class SystemClock final : public Clock {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }
  std::chrono::system_clock::time_point WallNow() const override { return std::chrono::system_clock::now(); }
  std::chrono::steady_clock::time_point WakeBy(TimePoint when) const override { return when; }
};

// Waits on `cv` with `lock` held (released while waiting) until `done()`,
// a stop request or `deadline` on `clock`; gives done() at the end.
template <class Lock, class Done>
LNV_NO_THREAD_SAFETY_ANALYSIS bool WaitUntil(const Clock& clock, std::condition_variable_any& cv, Lock& lock,
                                             std::stop_token stop, Clock::TimePoint deadline, Done done) {
  while (!done()) {
    if (stop.stop_requested() || clock.Now() >= deadline) return done();
    cv.wait_until(lock, stop, clock.WakeBy(deadline), done);
  }
  return true;
}

// Waits until `when` on `clock` or a stop request; true when the time came.
inline bool SleepUntil(const Clock& clock, std::stop_token stop, Clock::TimePoint when) {
  Mutex m;
  std::condition_variable_any wake;  // woken by the stop request only
  Lock lock(m);
  (void)WaitUntil(clock, wake, lock, stop, when, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace utils
