#include "http/server_state.hpp"

#include <algorithm>

namespace http::server {

std::int64_t SteadyNanos(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

bool Slot::SetWaiting(bool waiting) {
  auto current = state.load();
  const std::int64_t next = waiting ? std::max<std::int64_t>(SteadyNanos(Clock::now()), 1) : kBusy;
  // Only the acceptor changes the state meanwhile, and only to evicted.
  while (current != kEvicted)
    if (state.compare_exchange_weak(current, next)) return true;
  return false;
}

double Transfer::Lag(Clock::time_point now) const {
  const double elapsed = std::chrono::duration<double>(now - started).count();
  return elapsed - static_cast<double>(moved) / pace;
}

void State::Forget(NativeSocket fd) {
  utils::Lock guard(mutex);
  if (auto open = openSockets.find(fd); open != openSockets.end()) {
    if (open->second->state.load() == Slot::kEvicted) --evicted;
    openSockets.erase(open);
  }
  transfers.erase(fd);
  if (openSockets.empty()) idle.notify_all();
}

}  // namespace http::server
