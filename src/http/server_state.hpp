#pragma once
// What the server's threads share, under one lock: the table of open
// connections (each one's slot: waiting for a request, busy or evicted), the
// transfers under way (body reads and answer writes, with their pace) and the
// bytes of the memory budget that requests hold. The acceptor thread adds
// connections and evicts them (http/listener), each connection thread moves
// its own slot between waiting and busy, lists its transfers and leaves the
// table when it ends (http/connection), requests take and hand back budget
// (http/memory_budget), and Shutdown waits on `idle` until the table is
// empty. Nobody holds the lock while doing I/O.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "http/deadline_socket.hpp"
#include "http/router.hpp"
#include "http/server.hpp"
#include "utils/mutex.hpp"

namespace http::server {

using Clock = std::chrono::steady_clock;

std::int64_t SteadyNanos(Clock::time_point t);

// Whether an open connection waits for its next request (idle, or still
// sending its header) and since when, is busy, or has been evicted; at the
// cap the acceptor closes the longest-waiting one to make room, so idle or
// trickling clients cannot lock everyone else out. The connection's thread
// moves it between waiting and busy and the acceptor from waiting to
// evicted, each with one compare-and-swap, so a busy connection is never
// evicted for waiting and a request costs no lock here. The slot lives
// while the connection is in `openSockets`, which its own thread leaves.
struct Slot {
  static constexpr std::int64_t kBusy = 0, kEvicted = -1;  // else: waiting since, steady nanoseconds
  std::atomic<std::int64_t> state{kBusy};

  // Marks the connection as waiting for a request (evictable) or busy. False
  // when the acceptor has evicted it meanwhile: a request whose header
  // arrived just before the eviction is then not served (its answer could
  // not be written, and a client that sends it again would be charged twice).
  bool SetWaiting(bool waiting);
  bool Evicted() const { return state.load() == kEvicted; }
};

// A connection reading a body or writing an answer: when it began, the bytes
// moved so far and the pace it must average. One behind its pace is
// evictable like a waiting one.
struct Transfer {
  Clock::time_point started;
  std::uint64_t moved = 0;
  double pace = 0;      // bytes a second it must average
  bool answer = false;  // writing an answer, else reading a body

  // Seconds it is behind its pace: how long it would take to catch up at the
  // pace it must average. Zero or less while it keeps up.
  double Lag(Clock::time_point now) const;
};

struct State {
  State(Router& router, ServerOptions options) : router(router), options(std::move(options)) {}
  Router& router;
  ServerOptions options;

  // Guards the members below. The acceptor thread adds connections, each
  // connection thread removes its own, and Shutdown waits on `idle` until
  // none is left; nobody holds it while doing I/O.
  mutable utils::Mutex mutex;
  std::condition_variable_any idle;
  std::map<NativeSocket, std::unique_ptr<Slot>> openSockets LNV_GUARDED_BY(mutex);
  bool stopping LNV_GUARDED_BY(mutex) = false;
  std::map<NativeSocket, Transfer> transfers LNV_GUARDED_BY(mutex);
  std::size_t evicted LNV_GUARDED_BY(mutex) = 0;        // shut down by the acceptor, thread not yet gone
  std::size_t inFlight LNV_GUARDED_BY(mutex) = 0;       // bytes of the memory budget held by requests
  std::size_t largeInFlight LNV_GUARDED_BY(mutex) = 0;  // of those, shares of a mebibyte or more

  // Removes the connection from the table, and its transfer with it; wakes
  // Shutdown when none is left.
  void Forget(NativeSocket fd);
};

}  // namespace http::server
