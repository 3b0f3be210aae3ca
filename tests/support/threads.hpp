#pragma once
// What the test process's own threads are doing, read from /proc, for tests
// that must know another thread has reached a wait before they go on (and
// must not guess with a sleep); and a wait for a condition.
#include <sys/types.h>

#include <chrono>
#include <functional>

namespace testsupport {

// The kernel's id of the calling thread.
pid_t ThreadId();

// Whether thread `tid` of this process is blocked in a futex wait: on a
// mutex or a condition variable.
bool BlockedOnFutex(pid_t tid);

// How many threads of this process are sleeping (nanosleep, clock_nanosleep).
int SleepingThreads();

// Looks at `done` every millisecond until it holds or `limit` passes;
// whether it held.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace testsupport
