#pragma once
// The real back end spawned against in-process sandbox peers, with a
// signed-in demo user, for the fault tests.
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "sandbox.hpp"
#include "support/backend.hpp"
#include "support/http_client.hpp"

namespace testsupport {

class FaultEnv {
 public:
  FaultEnv();
  ~FaultEnv();

  // Starts (or restarts) the back end and waits until it serves.
  void StartBackend();
  sandbox::Sandbox& peers() { return *box_; }
  Process& backend() { return *process_; }
  Backend& files() { return backend_; }
  std::unique_ptr<Process> TakeBackend() { return std::move(process_); }

  // POST /api/v1/trans/<path> with the demo user's token.
  HttpAnswer Post(const std::string& path, const nlohmann::json& body);
  // A text translation on the Youdao relay.
  HttpAnswer Translate(const std::string& text);

  // The back end's threads and open sockets, from /proc.
  int Threads() const;
  int Sockets() const;
  // Resident memory of the back end in MiB, now and at its highest so far.
  double ResidentMiB() const;
  double PeakResidentMiB() const;
  int Port() const { return port_; }
  const std::string& Token() const { return token_; }

 private:
  std::string Status(const std::string& field) const;

  std::unique_ptr<sandbox::Sandbox> box_;
  Backend backend_;
  std::unique_ptr<Process> process_;
  std::string token_;
  int port_ = 0;
};

}  // namespace testsupport
