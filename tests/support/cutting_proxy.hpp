#pragma once
// A loopback forwarder in front of a peer that loses answers on purpose:
// the requests whose head starts with `match` (for example
// "POST /api/v1/trans/bill") are cut in turn at the points `cuts` lists, the
// first at cuts[0] and so on; every other request, and those past the list,
// is forwarded whole. One request per connection: each answer
// it passes on says "Connection: close"; a message whose Content-Length is
// no number ends its connection. A proxy that cannot listen fails the
// running test.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "utils/mutex.hpp"

namespace testsupport {

enum class Cut {
  None,              // forwarded whole
  BeforeForwarding,  // the connection closes; the peer never sees the request
  AnswerDropped,     // the peer answers; the connection closes before any of it
  HeadOnly,          // the answer's head goes through, then the connection closes
  HalfBody,          // the head and half the body, then the connection closes
  Hung,              // the peer answers; nothing goes through for `hangMs`, then it closes
};

class CuttingProxy {
 public:
  CuttingProxy(int upstreamPort, std::string match, std::vector<Cut> cuts, int hangMs = 2000);
  ~CuttingProxy();  // stops accepting, ends hangs and joins every thread
  CuttingProxy(const CuttingProxy&) = delete;
  CuttingProxy& operator=(const CuttingProxy&) = delete;

  int Port() const { return port_; }
  int CutsDone() const { return done_.load(); }

 private:
  void Accept();
  void Serve(int client);

  const int upstream_;
  const std::string match_;
  const std::vector<Cut> cuts_;
  const int hangMs_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<std::size_t> matched_{0};  // requests that matched so far
  std::atomic<int> done_{0};             // cuts made
  std::atomic<bool> stopping_{false};
  // The acceptor adds a thread per connection; the destructor joins them
  // all after the acceptor has ended.
  utils::Mutex lock_;
  std::vector<std::thread> connections_ LNV_GUARDED_BY(lock_);
  std::thread acceptor_;
};

}  // namespace testsupport
