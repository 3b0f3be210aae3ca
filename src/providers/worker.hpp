#pragma once
// The worker pool, and running work on it within the caller's bounds.
//
// RunInWorker hands the work to a pooled thread: the work holds the one-slot
// hand-over alive, puts its outcome there and ends; it never waits for the
// caller. The caller waits for the slot or the end of its bounds, whichever
// comes first. When the bounds end first, the caller asks the worker to
// stop (the CallBounds the work receives are cancelled, so a provider request
// ends at once) and the late outcome is dropped with the slot.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "providers/translator.hpp"
#include "utils/clock.hpp"
#include "utils/mutex.hpp"

namespace providers {

// Threads that run tasks. The pool owns its threads: each waits for the next
// task and ends after the idle limit; the pool joins the ones that ended
// when it next starts a task, and every other one when it is destroyed.
// The idle limit is read on `clock`, which outlives the pool.
// Destruction lets queued and running tasks finish first (a running
// translation ends at its deadline, its calls being cancelled there), so the
// owner destroys the pool after everything that starts tasks and before
// anything the tasks use.
class Workers {
 public:
  Workers(const utils::Clock& clock, std::chrono::milliseconds idleLimit);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Runs `task` on an idle thread, or on a new one when none is idle.
  // Throws std::system_error, with the task not run, when no thread can be
  // created; the request that asked for it then ends without an answer.
  void Start(std::function<void()> task);

  // Waits until no task is queued or running, at most `limit`; false when
  // some still are.
  bool WaitIdle(std::chrono::milliseconds limit);

  // The clock deadlines of the tasks are read on.
  const utils::Clock& Clock() const { return clock_; }

 private:
  void Serve(std::function<void()> first);
  bool Busy() const LNV_REQUIRES(lock_) { return running_ > 0 || !tasks_.empty(); }

  const utils::Clock& clock_;
  const std::chrono::milliseconds idleLimit_;
  // Guards everything below. Idle threads wait on `ready_` for a task or the
  // stop; WaitIdle and the destructor wait on `done_` for the last task.
  utils::Mutex lock_;
  std::condition_variable_any ready_;
  std::condition_variable_any done_;
  std::deque<std::function<void()>> tasks_ LNV_GUARDED_BY(lock_);
  int idle_ LNV_GUARDED_BY(lock_) = 0;
  int running_ LNV_GUARDED_BY(lock_) = 0;
  bool stopping_ LNV_GUARDED_BY(lock_) = false;
  std::map<std::thread::id, std::thread> threads_ LNV_GUARDED_BY(lock_);
  std::vector<std::thread::id> ended_ LNV_GUARDED_BY(lock_);  // returned; joined by the next Start
};

// The outcome of work(CallBounds), or nothing when `bounds` ended first or the work
// returned only once its deadline had passed (both read on the pool's
// clock). The work's bounds carry the caller's deadline and a
// cancellation of its own.
template <class T, class Work>
std::optional<T> RunInWorker(Workers& workers, const CallBounds& bounds, Work work) {
  struct Slot {
    utils::Mutex lock;
    std::condition_variable_any ready;  // notified under `lock` once the outcome is in
    std::optional<T> outcome LNV_GUARDED_BY(lock);
    utils::Clock::TimePoint finished LNV_GUARDED_BY(lock);  // when the work returned
  };
  auto slot = std::make_shared<Slot>();
  std::stop_source giveUp;  // requested when the caller stops waiting
  const utils::Clock& clock = bounds.clock ? *bounds.clock : workers.Clock();
  const CallBounds inner{giveUp.get_token(), bounds.deadline, &clock};
  workers.Start([slot, inner, &clock, work = std::move(work)]() mutable {
    T outcome = work(inner);
    const auto finished = clock.Now();
    utils::Lock hold(slot->lock);
    slot->outcome = std::move(outcome);
    slot->finished = finished;
    slot->ready.notify_all();
  });
  utils::Lock hold(slot->lock);
  auto done = [&]() LNV_REQUIRES(slot->lock) { return slot->outcome.has_value(); };
  const bool finished = bounds.deadline
                            ? utils::WaitUntil(clock, slot->ready, hold, bounds.cancel, *bounds.deadline, done)
                            : slot->ready.wait(hold, bounds.cancel, done);
  // Work that returned at or after the deadline ended because of it (its
  // calls are cancelled there), even when its outcome is in the slot before
  // this thread wakes: the caller sees the deadline, whichever woke first.
  if (finished && !(bounds.deadline && slot->finished >= *bounds.deadline)) return std::move(slot->outcome);
  giveUp.request_stop();
  return std::nullopt;
}

// Bounds that end `limit` from now on `clock`.
inline CallBounds Deadline(const utils::Clock& clock, std::chrono::milliseconds limit) {
  return CallBounds{{}, clock.Now() + limit, &clock};
}

}  // namespace providers
