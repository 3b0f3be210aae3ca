#include "translator/worker.hpp"

#include <deque>

namespace translator {
namespace {

// Short, so that the thread count falls back soon after a burst.
constexpr std::chrono::seconds kIdleLimit{5};

// Idle threads wait on `ready` for a task; StartWorker queues the task and
// wakes one, or starts a thread when none is idle. Created once and never
// destroyed, so that idle threads never wait on a destroyed lock while the
// process exits.
struct Pool {
  std::mutex lock;  // guards the two members below
  std::condition_variable ready;
  std::deque<std::function<void()>> tasks;
  int idle = 0;

  void Serve() {
    std::unique_lock hold(lock);
    while (true) {
      ++idle;
      const bool woken = ready.wait_for(hold, kIdleLimit, [&] { return !tasks.empty(); });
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

}  // namespace

void StartWorker(std::function<void()> task) {
  auto& pool = ThePool();
  std::unique_lock hold(pool.lock);
  pool.tasks.push_back(std::move(task));
  // A queued task that no idle thread will take gets a thread of its own.
  if (pool.idle >= static_cast<int>(pool.tasks.size())) {
    pool.ready.notify_one();
    return;
  }
  hold.unlock();
  std::thread([&pool] { pool.Serve(); }).detach();
}

}  // namespace translator
