#pragma once
// Local proxy ports on the proxy daemon: each upstream proxy of a messaging
// account gets a daemon service (an HTTP proxy on a local port) whose chain
// goes through the system proxy, when asked, and then the upstream proxy.
// The daemon's configuration is the only record of which proxies exist.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_proxy.hpp"
#include "proxy/documents.hpp"
#include "proxy/proxy_info.hpp"
#include "utils/result.hpp"

namespace proxy {

// Where the daemon's configuration interface is, and the bound of every call
// to it: a hung daemon must not hold a request thread for ever.
struct Daemon {
  std::string root;  // the configuration root, ConfigRoot(daemon URL)
  std::chrono::milliseconds limit{10000};
  // The largest snapshot read: kMaxServices services and chains of the
  // largest proxy record, every byte escaped, fit well within it. A larger
  // answer is not read further and fails the read.
  std::size_t maxSnapshotBytes = std::size_t{8} * 1024 * 1024;
};

// Services this back end keeps on the daemon at most (those named
// "service-" and a proxy name); a start beyond them fails.
inline constexpr std::size_t kMaxServices = 256;

// How many of `services` this back end created (named by ProxyName).
std::size_t CountOwnServices(const std::vector<ServiceEntry>& services);

// The lower-case hex MD5 of "type:ip:port:name:password:enableSystemNode"
// (the flag written true or false): one name per upstream configuration.
std::string ProxyName(const proxy::ProxyInfo& info);

// The name of the daemon's service for that configuration: "service-" and
// its ProxyName.
std::string ServiceName(const proxy::ProxyInfo& info);

// The daemon's configuration root: `daemonUrl` followed by "/config".
std::string ConfigRoot(const std::string& daemonUrl);

// GET of the configuration root: the services of the snapshot.
utils::Result<std::vector<ServiceEntry>> ReadServices(const Daemon& daemon);

// A free TCP port on the loopback interface: bound to port 0, read, released.
utils::Result<int> GetAvailablePort();

// POST of a Service listening on `addr` with an HTTP handler over `chainName`.
utils::Status CreateService(const Daemon& daemon, const std::string& serviceName, const std::string& addr,
                            const std::string& chainName);
// POST of a Chain with one hop per node, hop-0 first.
utils::Status CreateChain(const Daemon& daemon, const std::string& chainName, const std::vector<Node>& nodes);

// Creates the service and then the chain for `info` on a free port and
// answers the port as text; the system node leads the chain when `system`
// has a server entry with a host and a port (HTTP, else HTTPS, else SOCKS). A failure after the
// service was created leaves it in place.
utils::Result<std::string> Start(const Daemon& daemon, const std::optional<platform::SystemProxyConfig>& system,
                                 const proxy::ProxyInfo& info);

// DELETE of the service and then of the chain for `info`; the daemon's
// status is not examined, only a failure to reach it is an error.
utils::Status Stop(const Daemon& daemon, const proxy::ProxyInfo& info);

}  // namespace proxy
