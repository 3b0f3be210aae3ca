#include "providers/worker.hpp"

#include <deque>

namespace providers {
namespace {

// Idle threads wait on `ready` for a task; StartWorker queues the task and
// wakes one, or starts a thread with it when none is idle. Created once and
// never destroyed, so that idle threads never wait on a destroyed lock while
// the process exits.
struct Pool {
  std::mutex lock;  // guards the two members below
  std::condition_variable ready;
  std::deque<std::function<void()>> tasks;
  int idle = 0;
  // Short, so that the thread count falls back soon after a burst.
  std::chrono::milliseconds idleLimit{5000};

  void Serve() {
    std::unique_lock hold(lock);
    while (true) {
      ++idle;
      const bool woken = ready.wait_for(hold, idleLimit, [&] { return !tasks.empty(); });
      --idle;
      if (!woken) return;  // idle too long: the thread ends
      auto task = std::move(tasks.front());
      tasks.pop_front();
      hold.unlock();
      task();
      task = nullptr;  // releases what the task held before the thread waits again
      hold.lock();
    }
  }
};

Pool& ThePool() {
  static Pool* pool = new Pool;
  return *pool;
}

// Tasks running now, counted by WorkerScope; WaitForWorkers waits on
// `done` for zero.
struct Running {
  std::mutex lock;
  std::condition_variable done;
  int count = 0;
};

Running& TheRunning() {
  static Running* running = new Running;  // never destroyed, as the pool
  return *running;
}

}  // namespace

void SetWorkerIdleLimit(std::chrono::milliseconds limit) {
  auto& pool = ThePool();
  std::lock_guard hold(pool.lock);
  pool.idleLimit = limit;
}

WorkerScope::WorkerScope() {
  auto& r = TheRunning();
  std::lock_guard hold(r.lock);
  ++r.count;
}

WorkerScope::~WorkerScope() {
  auto& r = TheRunning();
  std::lock_guard hold(r.lock);
  if (--r.count == 0) r.done.notify_all();
}

bool WaitForWorkers(std::chrono::milliseconds limit) {
  auto& r = TheRunning();
  std::unique_lock hold(r.lock);
  return r.done.wait_for(hold, limit, [&] { return r.count == 0; });
}

void StartWorker(std::function<void()> task) {
  auto& pool = ThePool();
  {
    std::lock_guard hold(pool.lock);
    // An idle thread not yet claimed by a queued task takes this one.
    if (pool.idle > static_cast<int>(pool.tasks.size())) {
      pool.tasks.push_back(std::move(task));
      pool.ready.notify_one();
      return;
    }
  }
  // Otherwise a new thread runs it first and then joins the pool. If the
  // thread cannot be created, the task is dropped unrun and the failure
  // reaches the caller.
  std::thread([&pool, task = std::move(task)]() mutable {
    task();
    task = nullptr;  // releases what the task held before the thread waits
    pool.Serve();
  }).detach();
}

}  // namespace providers
