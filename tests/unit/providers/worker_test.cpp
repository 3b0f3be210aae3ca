#include <gtest/gtest.h>

#include <thread>

#include "providers/worker.hpp"

using namespace std::chrono_literals;

// Work that returns when its deadline passes (as a call cancelled there
// does) is the deadline for the caller, whichever side wakes first: the
// waiting thread may find the work's outcome already in place when it wakes.
TEST(RunInWorker, WorkEndingAtItsDeadlineIsTheDeadline) {
  const utils::SystemClock clock{};
  providers::Workers workers(clock, 5s);
  for (int trial = 0; trial < 200; ++trial) {
    auto outcome =
        providers::RunInWorker<int>(workers, providers::Deadline(clock, 2ms), [](const providers::CallBounds& ctx) {
          std::this_thread::sleep_until(*ctx.deadline);
          return 400;
        });
    ASSERT_FALSE(outcome.has_value()) << "trial " << trial << " answered the work's outcome after its deadline";
  }
}

TEST(RunInWorker, WorkDoneInTimeIsItsOutcome) {
  const utils::SystemClock clock{};
  providers::Workers workers(clock, 5s);
  auto outcome = providers::RunInWorker<int>(workers, providers::Deadline(clock, 10s),
                                             [](const providers::CallBounds&) { return 7; });
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, 7);
}
