#pragma once
// The share of the memory budget (ServerOptions::memoryBudget) one request
// holds, from the first byte of its body until its answer is written:
// kFactor times the body's storage (the body, its parsed document, what a
// handler decodes from it), grown as the body arrives. A request is large
// with a share of kTrimAbove or a head of kLargeHead bytes (a head's many
// small fields cost many times their bytes on the heap); the connection's
// buffer, grown for such a head, shrinks to what it holds when it ends, and
// when the last large request has ended, free heap pages go back to the
// system. Owned by the connection's thread; the budget's bytes are counted
// in the server's table, under its lock.
#include <boost/beast/core/flat_buffer.hpp>
#include <cstddef>

#include "http/server_state.hpp"

namespace http::server {

class Reservation {
 public:
  static constexpr std::size_t kFactor = 3;
  static constexpr std::size_t kTrimAbove = 1 << 20;
  static constexpr std::size_t kLargeHead = std::size_t{32} * 1024;

  Reservation(State& state, boost::beast::flat_buffer& buffer) : state_(state), buffer_(buffer) {}
  ~Reservation() { Release(); }
  Reservation(const Reservation&) = delete;
  Reservation& operator=(const Reservation&) = delete;

  // Grows the share to cover `body` bytes of storage; false, the share
  // unchanged, when the budget has no room for it.
  bool Cover(std::size_t body);
  // Notes the request's head (and trailer) of `bytes`.
  void CoverHead(std::size_t bytes);
  // Hands the share back. When the last large request goes (small ones may
  // still run), the heap is trimmed.
  void Release();

 private:
  void MarkLarge() LNV_REQUIRES(state_.mutex);

  State& state_;
  boost::beast::flat_buffer& buffer_;  // the connection's
  std::size_t bytes_ = 0;
  bool large_ = false;
};

}  // namespace http::server
