#pragma once
// Runs work on its own thread and waits for it until a deadline.
//
// The worker is detached and owned by nobody but itself: it holds the
// one-slot hand-over alive, puts its outcome there and ends; it never waits
// for the caller. The caller waits for the slot or the deadline, whichever
// comes first. When the deadline passes first, the caller asks the worker to
// stop (its translator Context is cancelled, so a provider request ends at
// once) and the late outcome is dropped with the slot.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "global/global.hpp"
#include "translator/translator.hpp"

namespace api {

template <class T, class Work>
std::optional<T> RunWithDeadline(std::chrono::milliseconds limit, Work work) {
  struct Slot {
    std::mutex lock;
    std::condition_variable ready;
    std::optional<T> outcome;
  };
  auto slot = std::make_shared<Slot>();
  std::stop_source stop;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const translator::Context ctx{stop.get_token(), deadline};
  std::thread([slot, ctx, work = std::move(work), running = std::make_shared<global::WorkerScope>()]() mutable {
    T outcome = work(ctx);
    std::lock_guard hold(slot->lock);
    slot->outcome = std::move(outcome);
    slot->ready.notify_all();
  }).detach();
  std::unique_lock hold(slot->lock);
  if (slot->ready.wait_until(hold, deadline, [&] { return slot->outcome.has_value(); })) return std::move(slot->outcome);
  stop.request_stop();
  return std::nullopt;
}

}  // namespace api
