#pragma once
// The proxy endpoints: a local HTTP proxy port on the proxy daemon for one
// messaging account's upstream proxy. No token is needed.
#include <map>
#include <string>
#include <vector>

#include "http/context.hpp"
#include "proxy/proxy.hpp"
#include "utils/mutex.hpp"

namespace app::proxy_ports {

class ProxyPorts {
 public:
  // The daemon at `daemonUrl`.
  explicit ProxyPorts(const std::string& daemonUrl);

  // POST /api/v1/ip: answers the port of the existing service for the same
  // upstream configuration, else sets one up and answers its port.
  void ProxyStart(http::Context& ctx);

  // DELETE /api/v1/ip: removes the service and the chain of the configuration.
  void ProxyStop(http::Context& ctx);

  // The ports of the services this process set up and has not removed (for
  // the status page).
  std::vector<std::string> Created() const;

 private:
  const proxy::Daemon daemon_;
  // Serialises ProxyStart from its read of the daemon's services to its
  // creation of a new one, so that requests with the same values at the same
  // time get one port and the service cap holds. Held across the daemon
  // calls (each bounded by its limit); nothing else is taken under it.
  utils::Mutex startLock_;
  mutable utils::Mutex createdLock_;                                         // held only to change or copy `created_`
  std::map<std::string, std::string> created_ LNV_GUARDED_BY(createdLock_);  // service name -> port
};

}  // namespace app::proxy_ports
