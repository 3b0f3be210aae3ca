#pragma once
// Runs work on its own thread and waits for it until the caller's context
// ends (its deadline passes or it is cancelled).
//
// The work runs on a pooled worker thread (see StartWorker): it holds the
// one-slot hand-over alive, puts its outcome there and ends; it never waits
// for the caller. It is counted by a WorkerScope, so a test reset waits for
// it. The caller waits for the slot or the end of its context,
// whichever comes first. When the context ends first, the caller asks the
// worker to stop (the Context the work receives is cancelled, so a provider
// request ends at once) and the late outcome is dropped with the slot.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "providers/translator.hpp"

namespace providers {

// Runs `task` on an idle pooled thread, or on a new one when none is idle.
// The pool owns its threads: each waits for the next task and ends after the
// idle limit (see SetWorkerIdleLimit); nobody waits for them (the pool lives until the process
// ends, and a thread that is running a task holds what the task needs).
// Throws std::system_error, with the task not run, when no thread can be
// created; the request that asked for it then ends without an answer.
void StartWorker(std::function<void()> task);

// How long an idle pooled thread waits for a task before it ends (5 s until
// set; the process sets it from its settings). Threads already waiting keep
// the limit they started with.
void SetWorkerIdleLimit(std::chrono::milliseconds limit);

// Held by every task for its whole run (translation workers outlive their
// waiting request when a deadline passes): counts the running tasks.
class WorkerScope {
 public:
  WorkerScope();
  ~WorkerScope();
  WorkerScope(const WorkerScope&) = delete;
  WorkerScope& operator=(const WorkerScope&) = delete;
};

// Waits until no task runs, at most `limit`; false when some still run. A
// test reset calls it before it replaces the state the tasks use.
bool WaitForWorkers(std::chrono::milliseconds limit);

// The outcome of work(Context), or nothing when `ctx` ended first or the work
// returned only once its deadline had passed. The work's Context carries the
// caller's deadline and a cancellation of its own.
template <class T, class Work>
std::optional<T> RunInWorker(const Context& ctx, Work work) {
  struct Slot {
    std::mutex lock;
    std::condition_variable_any ready;
    std::optional<T> outcome;
    std::chrono::steady_clock::time_point finished;  // when the work returned
  };
  auto slot = std::make_shared<Slot>();
  std::stop_source giveUp;  // requested when the caller stops waiting
  const Context inner{giveUp.get_token(), ctx.deadline};
  StartWorker([slot, inner, work = std::move(work), running = std::make_shared<WorkerScope>()]() mutable {
    T outcome = work(inner);
    const auto finished = std::chrono::steady_clock::now();
    std::lock_guard hold(slot->lock);
    slot->outcome = std::move(outcome);
    slot->finished = finished;
    slot->ready.notify_all();
  });
  std::unique_lock hold(slot->lock);
  auto done = [&] { return slot->outcome.has_value(); };
  const bool finished = ctx.deadline ? slot->ready.wait_until(hold, ctx.cancel, *ctx.deadline, done)
                                     : slot->ready.wait(hold, ctx.cancel, done);
  // Work that returned at or after the deadline ended because of it (its
  // calls are cancelled there), even when its outcome is in the slot before
  // this thread wakes: the caller sees the deadline, whichever woke first.
  if (finished && !(ctx.deadline && slot->finished >= *ctx.deadline)) return std::move(slot->outcome);
  giveUp.request_stop();
  return std::nullopt;
}

// A context that ends `limit` from now.
inline Context Deadline(std::chrono::milliseconds limit) {
  return Context{{}, std::chrono::steady_clock::now() + limit};
}

}  // namespace providers
