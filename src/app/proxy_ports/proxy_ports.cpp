#include "app/proxy_ports/proxy_ports.hpp"

#include <fmt/format.h>

#include <optional>

#include "app/forms/validator.hpp"
#include "app/proxy_ports/form.hpp"
#include "logging/logger.hpp"
#include "proxy/proxy.hpp"

namespace app::proxy_ports {
namespace {

constexpr const char* kConfigFailed = "代理配置失败，请尝试重启客户端程序";

bool Bind(http::Context& ctx, proxy::ProxyInfo& info) {
  auto error = forms::Bind(proxy_ports::ProxyInfoBinding(), ctx.request.body, info);
  if (!error) return true;
  forms::HandleValidatorError(ctx, *error);
  return false;
}

}  // namespace

ProxyPorts::ProxyPorts(const std::string& daemonUrl) : daemon_{.root = proxy::ConfigRoot(daemonUrl)} {}

void ProxyPorts::ProxyStart(http::Context& ctx) {
  proxy::ProxyInfo info;
  if (!Bind(ctx, info)) return;
  const auto& daemon = daemon_;
  utils::Lock serial(startLock_);
  auto services = proxy::ReadServices(daemon);
  if (!services) {
    logging::App()->Error("代理配置失败: {}", services.error().message);
    ctx.JSON(500, {{"msg", kConfigFailed}});
    return;
  }
  const std::string serviceName = proxy::ServiceName(info);
  for (const auto& service : *services) {
    if (service.name != serviceName) continue;
    const auto colon = service.addr.find(':');
    if (colon == std::string::npos || service.addr.find(':', colon + 1) != std::string::npos) {
      ctx.JSON(500, {{"msg", kConfigFailed}});
      return;
    }
    const std::string port = service.addr.substr(colon + 1);
    logging::App()->Warn("重复的代理配置，端口为: {}", port);
    ctx.JSON(200, {{"msg", "success"}, {"port", port}});
    return;
  }
  if (const auto own = proxy::CountOwnServices(*services); own >= proxy::kMaxServices) {
    logging::App()->Error("启动代理失败: {} proxy services, {} at most", own, proxy::kMaxServices);
    ctx.JSON(500, {{"msg", fmt::format("启动代理失败: too many proxy services ({} at most)", proxy::kMaxServices)}});
    return;
  }
  std::optional<platform::SystemProxyConfig> system;
  if (info.EnableSystemNode) {
    auto read = platform::GetSystemProxy();
    if (!read) {
      ctx.JSON(500, {{"msg", "获取系统代理失败: " + read.error().message}});
      return;
    }
    logging::App()->Error(">>>get system proxy info: {}", platform::Describe(*read));
    system = std::move(*read);
  }
  auto port = proxy::Start(daemon, system, info);
  if (!port) {
    ctx.JSON(500, {{"msg", "启动代理失败: " + port.error().message}});
    return;
  }
  {
    utils::Lock hold(createdLock_);
    created_[serviceName] = *port;
  }
  ctx.JSON(200, {{"msg", "success"}, {"port", *port}});
}

void ProxyPorts::ProxyStop(http::Context& ctx) {
  proxy::ProxyInfo info;
  if (!Bind(ctx, info)) return;
  if (auto stopped = proxy::Stop(daemon_, info); !stopped.ok()) {
    ctx.JSON(500, {{"msg", "关闭代理失败: " + stopped.error().message}});
    return;
  }
  {
    utils::Lock hold(createdLock_);
    created_.erase(proxy::ServiceName(info));
  }
  ctx.JSON(200, {{"msg", "success"}});
}

std::vector<std::string> ProxyPorts::Created() const {
  utils::Lock hold(createdLock_);
  std::vector<std::string> ports;
  for (const auto& [name, port] : created_) ports.push_back(port);
  return ports;
}

}  // namespace app::proxy_ports
