#include "app/web/close.hpp"

#include <chrono>

#include "logging/logger.hpp"

namespace app::web {

Closer::Closer(const utils::Clock& clock, std::function<void(int)> terminate)
    : clock_(clock), terminate_(std::move(terminate)) {}

Closer::~Closer() {
  std::vector<std::jthread> timers;
  {
    utils::Lock hold(lock_);
    timers.swap(timers_);
  }
  timers.clear();  // requests stop and joins each timer, outside the exit lock
}

void Closer::Close() {
  utils::Lock hold(lock_);
  exiting_ = true;
  logging::Core()->Info("process is exiting...");
  timers_.emplace_back([this, when = clock_.Now() + std::chrono::milliseconds(500)](std::stop_token stop) {
    if (!utils::SleepUntil(clock_, stop, when)) return;
    {
      utils::Lock guard(lock_);
      exiting_ = false;
    }
    logging::Core()->Info("process has exited!");
    terminate_(0);
  });
}

void Closer::CloseNow() {
  utils::Lock hold(lock_);
  exiting_ = true;
  logging::Core()->Info("process is exiting...");
}

bool Closer::Exiting() const {
  utils::Lock hold(lock_);
  return exiting_;
}

}  // namespace app::web
