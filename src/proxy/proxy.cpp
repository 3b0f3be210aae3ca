#include "proxy/proxy.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <string_view>

#include "http/client.hpp"
#include "utils/encrypt/digest.hpp"

namespace proxy {
namespace {

// Services this back end creates are named by this prefix and a proxy name.
constexpr std::string_view kServicePrefix = "service-";

// One call to the daemon; only a failure to reach it or read its answer is
// an error.
utils::Result<http::OutgoingResponse> Call(const Daemon& daemon, const std::string& method, const std::string& path,
                                           std::optional<std::string> body = std::nullopt) {
  http::OutgoingRequest request{.method = method,
                                .url = daemon.root + path,
                                .body = std::move(body),
                                .timeout = daemon.limit,
                                .maxResponseBytes = daemon.maxSnapshotBytes};
  // Tests request.body and not `body`, which has been moved from by now. GET and DELETE pass no
  // document and so send no content type.
  if (request.body) request.headers.emplace_back("Content-Type", "application/json");
  return http::Send(request);
}

utils::Status Post(const Daemon& daemon, const std::string& path, std::string document) {
  auto reply = Call(daemon, "POST", path, std::move(document));
  if (!reply) return reply.error();
  return {};
}

}  // namespace

std::string ProxyName(const proxy::ProxyInfo& info) {
  return utils::encrypt::Md5Hex(fmt::format("{}:{}:{}:{}:{}:{}", info.Type, info.Ip, info.Port, info.Name,
                                            info.Password, info.EnableSystemNode ? "true" : "false"));
}

std::string ServiceName(const proxy::ProxyInfo& info) { return std::string(kServicePrefix) + ProxyName(info); }

std::string ConfigRoot(const std::string& daemonUrl) { return daemonUrl + "/config"; }

utils::Result<std::vector<ServiceEntry>> ReadServices(const Daemon& daemon) {
  auto reply = Call(daemon, "GET", "");
  if (!reply) return reply.error();
  return ParseSnapshot(reply->body);
}

std::size_t CountOwnServices(const std::vector<ServiceEntry>& services) {
  return static_cast<std::size_t>(std::count_if(services.begin(), services.end(), [&](const ServiceEntry& service) {
    const std::string_view name = service.name;
    return name.size() == kServicePrefix.size() + 32 && name.starts_with(kServicePrefix) &&
           name.find_first_not_of("0123456789abcdef", kServicePrefix.size()) == std::string_view::npos;
  }));
}

utils::Result<int> GetAvailablePort() {
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io);
  boost::system::error_code ec;
  const asio::ip::tcp::endpoint any(asio::ip::make_address_v4("127.0.0.1"), 0);
  acceptor.open(any.protocol(), ec);
  if (!ec) acceptor.bind(any, ec);
  if (!ec) acceptor.listen(1, ec);
  if (!ec) {
    const int port = acceptor.local_endpoint(ec).port();
    if (!ec) return port;
  }
  return utils::Error{"listen tcp 127.0.0.1:0: " + ec.message(), utils::ErrorKind::Transport};
}

utils::Status CreateService(const Daemon& daemon, const std::string& serviceName, const std::string& addr,
                            const std::string& chainName) {
  Service service{
      .addr = addr, .handler = {.chain = chainName, .type = "http"}, .listener = {.type = "tcp"}, .name = serviceName};
  return Post(daemon, "/services", Marshal(service));
}

utils::Status CreateChain(const Daemon& daemon, const std::string& chainName, const std::vector<Node>& nodes) {
  Chain chain{.name = chainName};
  for (std::size_t i = 0; i < nodes.size(); ++i) chain.hops.push_back({fmt::format("hop-{}", i), {nodes[i]}});
  return Post(daemon, "/chains", Marshal(chain));
}

utils::Result<std::string> Start(const Daemon& daemon, const std::optional<platform::SystemProxyConfig>& system,
                                 const proxy::ProxyInfo& info) {
  auto port = GetAvailablePort();
  if (!port) return port.error();
  const std::string name = ProxyName(info);
  const std::string serviceName = std::string(kServicePrefix) + name, chainName = "chain-" + name;

  std::vector<Node> nodes;
  if (system) {
    const std::pair<const std::string*, const std::string*> entries[] = {{&system->httpProxy, &system->httpPort},
                                                                         {&system->httpsProxy, &system->httpsPort},
                                                                         {&system->socksProxy, &system->socksPort}};
    for (std::size_t i = 0; i < 3; ++i) {
      const auto [host, entryPort] = entries[i];
      if (host->empty() || entryPort->empty()) continue;  // no usable address
      nodes.push_back({.addr = fmt::format("{}:{}", *host, *entryPort),
                       .connector = Connector{.type = i == 2 ? "socks5" : "http"},
                       .dialer = Dialer{.tls = TLS{*host}, .type = "tcp"},
                       .name = "node-0"});
      break;
    }
  }
  nodes.push_back({.addr = fmt::format("{}:{}", info.Ip, info.Port),
                   .connector = Connector{.auth = Auth{info.Password, info.Name}, .type = info.Type},
                   .dialer = Dialer{.tls = TLS{info.Ip}, .type = "tcp"},
                   .name = "node-1"});

  // The local port listens on the loopback interface only: it carries the
  // upstream proxy's credentials to whoever connects.
  const std::string addr = fmt::format("127.0.0.1:{}", *port);
  if (auto created = CreateService(daemon, serviceName, addr, chainName); !created.ok()) return created.error();
  if (auto created = CreateChain(daemon, chainName, nodes); !created.ok()) return created.error();
  return std::to_string(*port);
}

utils::Status Stop(const Daemon& daemon, const proxy::ProxyInfo& info) {
  const std::string name = ProxyName(info);
  for (const auto& path : {"/services/service-" + name, "/chains/chain-" + name}) {
    auto reply = Call(daemon, "DELETE", path);
    if (!reply) return reply.error();
  }
  return {};
}

}  // namespace proxy
