#include "providers/worker.hpp"

namespace providers {

Workers::Workers(const utils::Clock& clock, std::chrono::milliseconds idleLimit)
    : clock_(clock), idleLimit_(idleLimit) {}

Workers::~Workers() {
  std::map<std::thread::id, std::thread> threads;
  {
    utils::Lock hold(lock_);
    stopping_ = true;
    ready_.notify_all();
    done_.wait(hold, [&]() LNV_REQUIRES(lock_) { return !Busy(); });
    threads.swap(threads_);
  }
  // Every thread now returns without taking a task; joined outside the lock
  // they take on their way out.
  for (auto& [id, thread] : threads) thread.join();
}

bool Workers::WaitIdle(std::chrono::milliseconds limit) {
  utils::Lock hold(lock_);
  return done_.wait_for(hold, limit, [&]() LNV_REQUIRES(lock_) { return !Busy(); });
}

void Workers::Start(std::function<void()> task) {
  utils::Lock hold(lock_);
  // Threads that ended on their idle limit: they take the lock no more.
  for (const auto& id : ended_) {
    auto ended = threads_.extract(id);
    if (!ended.empty()) ended.mapped().join();
  }
  ended_.clear();
  // An idle thread not yet claimed by a queued task takes this one.
  if (idle_ > static_cast<int>(tasks_.size())) {
    tasks_.push_back(std::move(task));
    ready_.notify_one();
    return;
  }
  // Otherwise a new thread runs it first and then serves the pool. It takes
  // the lock only once this call has recorded it.
  ++running_;
  try {
    std::thread thread([this, first = std::move(task)]() mutable { Serve(std::move(first)); });
    const auto id = thread.get_id();
    threads_.emplace(id, std::move(thread));
  } catch (...) {
    --running_;
    done_.notify_all();
    throw;
  }
}

void Workers::Serve(std::function<void()> first) {
  first();
  first = nullptr;  // releases what the task held before the thread waits
  utils::Lock hold(lock_);
  --running_;
  done_.notify_all();
  while (true) {
    ++idle_;
    (void)utils::WaitUntil(clock_, ready_, hold, {}, clock_.Now() + idleLimit_,
                           [&]() LNV_REQUIRES(lock_) { return !tasks_.empty() || stopping_; });
    --idle_;
    if (tasks_.empty()) {
      // Idle too long, or the pool is going: the thread ends, and the next
      // Start or the destructor joins it.
      ended_.push_back(std::this_thread::get_id());
      return;
    }
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    ++running_;
    hold.unlock();
    task();
    task = nullptr;
    hold.lock();
    --running_;
    done_.notify_all();
  }
}

}  // namespace providers
