#pragma once
// Failures a test asks a fake peer to show, per path, the count of requests
// each path received and the User-Agent values they carried.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "http/context.hpp"

namespace sandbox {

// What a path does instead of its normal answer.
struct Fault {
  int status = 0;                      // answer this status (0: the normal answer)
  std::chrono::milliseconds delay{0};  // wait first (a hang when long)
  bool garbage = false;                // answer 200 with a body that is not JSON
  std::string body;                    // when not empty: answer 200 with this body
  int times = -1;                      // how many requests it applies to (-1: all)
};

class Faults {
 public:
  void Set(const std::string& path, Fault fault);
  void Clear();
  // Ends every delay in progress and makes later ones return at once.
  void Stop();
  int Calls(const std::string& path) const;
  // Every User-Agent the requests carried, "" for a request without one.
  std::set<std::string> Agents() const;

  // Counts the request, notes its User-Agent and applies the path's fault, if any: true when the
  // fault answered it (a delay alone lets the normal answer follow).
  bool Intercept(const std::string& path, http::Context& ctx);

 private:
  // Guards everything below; held briefly, released while a delay waits.
  mutable std::mutex lock_;
  std::condition_variable stopped_;  // wakes delayed requests on Stop
  bool stopping_ = false;
  std::map<std::string, Fault> faults_;
  std::map<std::string, int> calls_;
  std::set<std::string> agents_;
};

}  // namespace sandbox
