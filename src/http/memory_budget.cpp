/*
 * Charges one request's memory to counters shared by the connections, under the table's lock, and
 * takes the charge back exactly once.
 */
#include "http/memory_budget.hpp"

namespace http::server {

bool Reservation::Cover(std::size_t body) {
  const std::size_t bytes = kFactor * body;
  utils::Lock guard(state_.mutex);
  if (bytes <= bytes_) return true;
  if (state_.inFlight + (bytes - bytes_) > state_.options.memoryBudget) return false;
  // Only the growth is charged: storage going from 64 to 128 KiB raises the share from 192 to 384
  // KiB, adding 192.
  state_.inFlight += bytes - bytes_;
  if (bytes >= kTrimAbove) MarkLarge();
  bytes_ = bytes;
  return true;
}

void Reservation::CoverHead(std::size_t bytes) {
  if (bytes < kLargeHead) return;
  utils::Lock guard(state_.mutex);
  MarkLarge();
}

void Reservation::Release() {
  if (bytes_ == 0 && !large_) return;
  if (large_) buffer_.shrink_to_fit();
  bool lastLarge = false;
  {
    utils::Lock guard(state_.mutex);
    state_.inFlight -= bytes_;
    if (large_) lastLarge = --state_.largeInFlight == 0;
  }
  // Runs after the lock is dropped, so other requests' accounting need not wait for it.
  if (lastLarge) state_.options.releaseFreeMemory();
  bytes_ = 0;
  large_ = false;
}

void Reservation::MarkLarge() {
  if (!large_) ++state_.largeInFlight;
  large_ = true;
}

}  // namespace http::server
