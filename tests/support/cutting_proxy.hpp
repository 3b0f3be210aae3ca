#pragma once
// A loopback forwarder in front of a peer that loses answers on purpose:
// the first `times` requests whose head starts with `match` (for example
// "POST /api/v1/trans/bill") are cut at one point of the exchange, every
// other request is forwarded whole. One request per connection: each answer
// it passes on says "Connection: close".
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "utils/mutex.hpp"

namespace testsupport {

enum class Cut {
  BeforeForwarding,  // the connection closes; the peer never sees the request
  AnswerDropped,     // the peer answers; the connection closes before any of it
  HeadOnly,          // the answer's head goes through, then the connection closes
  HalfBody,          // the head and half the body, then the connection closes
  Hung,              // the peer answers; nothing goes through for `hangMs`, then it closes
};

class CuttingProxy {
 public:
  CuttingProxy(int upstreamPort, std::string match, Cut cut, int times, int hangMs = 2000);
  ~CuttingProxy();  // stops accepting, ends hangs and joins every thread
  CuttingProxy(const CuttingProxy&) = delete;
  CuttingProxy& operator=(const CuttingProxy&) = delete;

  int Port() const { return port_; }
  int CutsDone() const { return cuts_.load(); }

 private:
  void Accept();
  void Serve(int client);

  const int upstream_;
  const std::string match_;
  const Cut cut_;
  const int hangMs_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> left_;  // cuts still to make
  std::atomic<int> cuts_{0};
  std::atomic<bool> stopping_{false};
  // The acceptor adds a thread per connection; the destructor joins them
  // all after the acceptor has ended.
  utils::Mutex lock_;
  std::vector<std::thread> connections_ LNV_GUARDED_BY(lock_);
  std::thread acceptor_;
};

}  // namespace testsupport
