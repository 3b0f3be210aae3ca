#pragma once
// A stand-in for the local proxy daemon's configuration interface below
// <prefix>: GET <prefix>/config answers the snapshot {"services": [...],
// "chains": [...]}; POST <prefix>/config/services and /config/chains add a
// document after checking its shape (a JSON content type, only the members
// the daemon knows, texts where texts belong, a name; 400 otherwise, 409 for
// a name already taken); DELETE <prefix>/config/services/<name> and
// /config/chains/<name> remove one (404 when unknown). Faults apply per path:
// "/config", "/config/services", "/config/chains", and "/config/services/"
// and "/config/chains/" for the deletions.
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "faults.hpp"
#include "http/router.hpp"

namespace sandbox {

class ProxyDaemon {
 public:
  void Register(http::RouteTable& table, const std::string& prefix);

  // The documents it keeps, in the order added.
  std::vector<nlohmann::ordered_json> Services() const;
  std::vector<nlohmann::ordered_json> Chains() const;
  // The bodies of accepted creations, byte for byte, in arrival order.
  std::vector<std::string> Received() const;
  // "METHOD path" of every request, in arrival order.
  std::vector<std::string> Log() const;
  // Adds a service as if it had been created earlier (any addr, unchecked).
  void AddService(nlohmann::ordered_json service);

  void SetFault(const std::string& path, Fault fault) { faults_.Set(path, std::move(fault)); }
  void Stop() { faults_.Stop(); }

 private:
  void Record(std::string request);  // adds "METHOD path" to the log
  void Snapshot(http::Context& ctx);
  void Create(http::Context& ctx, bool service);
  void Delete(http::Context& ctx, const std::string& prefix, bool service);

  Faults faults_;
  mutable std::mutex lock_;  // guards the members below
  std::vector<nlohmann::ordered_json> services_;
  std::vector<nlohmann::ordered_json> chains_;
  std::vector<std::string> received_;
  std::vector<std::string> log_;
};

}  // namespace sandbox
