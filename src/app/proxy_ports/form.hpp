#pragma once
// The binding of the proxy endpoints' body; no member is required.
#include "app/forms/binding.hpp"
#include "proxy/proxy_info.hpp"

namespace app::proxy_ports {

const forms::Form<proxy::ProxyInfo>& ProxyInfoBinding();

}  // namespace app::proxy_ports
