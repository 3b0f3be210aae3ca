#include "providers/worker.hpp"

#include <condition_variable>
#include <deque>

#include "utils/mutex.hpp"

namespace providers {
namespace {

// Idle threads wait on `ready` for a task; StartWorker queues the task and
// wakes one, or starts a thread with it when none is idle. Created once and
// never destroyed, so that idle threads never wait on a destroyed lock while
// the process exits.
struct Pool {
  utils::Mutex lock;
  std::condition_variable_any ready;
  std::deque<std::function<void()>> tasks LNV_GUARDED_BY(lock);
  int idle LNV_GUARDED_BY(lock) = 0;
  // Short, so that the thread count falls back soon after a burst.
  std::chrono::milliseconds idleLimit LNV_GUARDED_BY(lock){5000};

  void Serve() {
    utils::Lock hold(lock);
    while (true) {
      ++idle;
      const bool woken = ready.wait_for(hold, idleLimit, [&]() LNV_REQUIRES(lock) { return !tasks.empty(); });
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
  utils::Mutex lock;
  std::condition_variable_any done;
  int count LNV_GUARDED_BY(lock) = 0;
};

Running& TheRunning() {
  static Running* running = new Running;  // never destroyed, as the pool
  return *running;
}

}  // namespace

void SetWorkerIdleLimit(std::chrono::milliseconds limit) {
  auto& pool = ThePool();
  utils::Lock hold(pool.lock);
  pool.idleLimit = limit;
}

WorkerScope::WorkerScope() {
  auto& r = TheRunning();
  utils::Lock hold(r.lock);
  ++r.count;
}

WorkerScope::~WorkerScope() {
  auto& r = TheRunning();
  utils::Lock hold(r.lock);
  if (--r.count == 0) r.done.notify_all();
}

bool WaitForWorkers(std::chrono::milliseconds limit) {
  auto& r = TheRunning();
  utils::Lock hold(r.lock);
  return r.done.wait_for(hold, limit, [&]() LNV_REQUIRES(r.lock) { return r.count == 0; });
}

void StartWorker(std::function<void()> task) {
  auto& pool = ThePool();
  {
    utils::Lock hold(pool.lock);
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
