#pragma once
// The HTTP/1.1 listener: one acceptor thread (the caller of Serve) and one
// thread per connection, which reads requests one after another (keep-alive)
// and hands each to the router's current table.
//
// Limits: open connections; per connection header size and time (trailer
// fields count against the header size), idle time between requests, body
// size (the route's own, else the server's; 413 beyond it, the rest is never
// buffered), the pace and time of reading a body and of writing an answer;
// the memory that bodies in flight hold. A route's head checks (see
// RouteTable::Handle) answer before any of the body is read, and the
// connection is closed. Framing that readers could take differently is refused (see
// http/framing). No input ends the process: what a connection's reading
// throws closes that connection. A request whose handler aborts it, or
// throws, gets no answer: its connection is closed.
//
// Its parts: http/listener (the acceptor, the connection cap and eviction),
// http/connection (head, body, pacing), http/memory_budget, http/answer
// (writing answers) and http/request_loop, around the table they share
// (http/server_state).
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "http/router.hpp"
#include "platform/memory.hpp"
#include "utils/result.hpp"

namespace http {

namespace server {
class Listener;
}  // namespace server

struct ServerOptions {
  std::size_t headerLimit = std::size_t{64} * 1024;
  // Multipart bodies of up to 64 MiB are accepted in memory; room above that
  // for the multipart framing and the other fields.
  std::size_t bodyLimit = std::size_t{72} * 1024 * 1024;
  std::chrono::seconds headerTimeout{30};
  std::chrono::seconds idleTimeout{120};
  std::chrono::seconds bodyTimeout{60};
  // A body must keep coming, and an answer must be taken, in the same way:
  // each read or write moves bytes within `bodyStall`, the whole is done
  // within `bodyTimeout`, and from `bodyRateWindow` on it must have averaged
  // its pace, else the connection is closed. The pace is `minBodyRate` bytes
  // a second, or what brings the whole (the declared length, the answer)
  // within `bodyTimeout` when that is more (72 MiB: 1.2 MiB/s).
  std::chrono::seconds bodyStall{10};
  std::chrono::seconds bodyRateWindow{10};
  std::size_t minBodyRate = 1024;
  // Memory that request bodies in flight may hold, each counted three times
  // the storage it has taken so far (the body, its parsed document, what a
  // handler decodes from it). A body's storage grows with the bytes that
  // arrive, never to a declared length up front, so a head that sends
  // nothing holds nothing; a body whose growth would pass the budget is
  // answered 503. When the last request of a mebibyte or more of budget, or
  // with a head of 32 KiB or more, has ended, free heap pages go back to the
  // system (by `releaseFreeMemory`, which tests replace to count the calls).
  std::size_t memoryBudget = std::size_t{512} * 1024 * 1024;
  std::function<void()> releaseFreeMemory = platform::ReleaseFreeMemory;
  // Open connections (and so connection threads) at most. At the cap a new
  // connection takes the place of the one furthest behind: idle or still
  // sending its header (behind by how long it has waited), or reading a
  // body or writing an answer behind its pace (by how long it would take to
  // catch up), at any age; when every connection is busy with a request or
  // keeping pace, the new one is closed at once.
  std::size_t maxConnections = 512;
};

class Server {
 public:
  // Binds and listens on address:port ("127.0.0.1", 7583; port 0 picks a free
  // one). The error text names the failing step, as in
  // "listen tcp 127.0.0.1:7583: bind: Address already in use".
  static utils::Result<std::unique_ptr<Server>> Listen(const std::string& address, int port, Router& router,
                                                       ServerOptions options = {});
  ~Server();

  // "127.0.0.1:7583" as bound.
  std::string Address() const;
  int Port() const;

  // Accepts connections on the calling thread until Shutdown. Succeeds after
  // Shutdown; fails (Transport) with the accept failure that stopped it.
  utils::Status Serve();

  // Stops accepting, closes every open connection and waits for their threads.
  void Shutdown();

  // What the server holds at this moment: open connections, those of them
  // waiting for a request (idle or still sending its head), those reading a
  // request body, those writing an answer, and the bytes of the memory
  // budget requests hold.
  struct Load {
    std::size_t connections = 0, waiting = 0, bodies = 0, answers = 0, budgetHeld = 0;
  };
  Load CurrentLoad() const;

 private:
  explicit Server(std::unique_ptr<server::Listener> listener);
  std::unique_ptr<server::Listener> listener_;
};

// True when something accepts TCP connections on 127.0.0.1:port within `limit`.
bool PortInUse(int port, std::chrono::milliseconds limit);

}  // namespace http
