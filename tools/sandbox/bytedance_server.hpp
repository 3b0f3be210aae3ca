#pragma once
// The ByteDance stand-in: the Volcengine TranslateText action the
// "byteDance" channel calls. It checks the request
// signature the way the service does, from the request as it arrived (path,
// query, the signed headers, the body) and the secret of the "byteDance" key
// its account server hands out, and answers 401 with the service's error
// metadata for an unknown key, a stale X-Date, a wrong body hash or a wrong
// signature. A signed request gets "[<target>] <text>" for each text, or the
// next queued raw body.
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "account_server.hpp"
#include "faults.hpp"
#include "http/router.hpp"

namespace sandbox {

class ByteDanceServer {
 public:
  explicit ByteDanceServer(const AccountServer& accounts) : accounts_(accounts) {}

  // POST <prefix>/ (faults and calls under the path "/bytedance/").
  void Register(http::RouteTable& table, const std::string& prefix);

  // The next signed requests are answered 200 with these bodies, one each.
  void QueueBodies(std::vector<std::string> bodies);

  void SetFault(const std::string& path, Fault fault) { faults_.Set(path, std::move(fault)); }
  void Stop() { faults_.Stop(); }
  int Calls(const std::string& path) const { return faults_.Calls(path); }
  // The User-Agent values of every request received ("" for none).
  std::set<std::string> Agents() const { return faults_.Agents(); }

  // The bodies of the requests whose signature held, in arrival order.
  std::vector<std::string> Bodies() const;

 private:
  void Translate(http::Context& ctx);
  // Empty when the request is signed with a live key; else why not.
  std::string CheckSignature(const http::Request& request) const;

  const AccountServer& accounts_;
  Faults faults_;
  mutable std::mutex lock_;  // guards everything below
  std::deque<std::string> bodies_;
  std::vector<std::string> received_;
};

}  // namespace sandbox
