#pragma once
// A clock that stands still until the test moves it. It starts at the real
// times of its construction; Advance moves both its steady and its wall time.
// Waits on it look again every millisecond of real time, so a wait whose
// time has been reached by an Advance ends within about a millisecond.
#include <atomic>
#include <chrono>

#include "utils/clock.hpp"

namespace testsupport {

class ManualClock final : public utils::Clock {
 public:
  TimePoint Now() const override { return steadyStart_ + Moved(); }
  std::chrono::system_clock::time_point WallNow() const override {
    return wallStart_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(Moved());
  }
  std::chrono::steady_clock::time_point WakeBy(TimePoint) const override {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
  }

  void Advance(std::chrono::steady_clock::duration by) { moved_ += by.count(); }

 private:
  std::chrono::steady_clock::duration Moved() const { return std::chrono::steady_clock::duration(moved_.load()); }

  const TimePoint steadyStart_ = std::chrono::steady_clock::now();
  const std::chrono::system_clock::time_point wallStart_ = std::chrono::system_clock::now();
  std::atomic<std::chrono::steady_clock::rep> moved_{0};
};

}  // namespace testsupport
