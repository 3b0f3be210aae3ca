#include "app/proxy_ports/form.hpp"

namespace app::proxy_ports {

using forms::Flag;
using forms::Form;
using forms::Text;

const Form<proxy::ProxyInfo>& ProxyInfoBinding() {
  using F = proxy::ProxyInfo;
  static const Form<F> kForm{
      "ProxyInfo",
      {Text<F>("Ip", "ip", &F::Ip), Text<F>("Port", "port", &F::Port), Text<F>("Name", "name", &F::Name),
       Text<F>("Password", "password", &F::Password), Text<F>("Type", "type", &F::Type),
       Flag<F>("EnableSystemNode", "enableSystemNode", &F::EnableSystemNode)}};
  return kForm;
}

}  // namespace app::proxy_ports
