/*
 * Lists the proxy members without rules, so a body can fail only in decoding, and an absent or
 * null member leaves the record untouched.
 */
#include "api/forms/proxy_form.hpp"

namespace api::forms {

const Form<models::ProxyInfo>& ProxyInfoBinding() {
  using F = models::ProxyInfo;
  static const Form<F> form{
      "ProxyInfo",
      {Text<F>("Ip", "ip", &F::Ip), Text<F>("Port", "port", &F::Port), Text<F>("Name", "name", &F::Name),
       Text<F>("Password", "password", &F::Password), Text<F>("Type", "type", &F::Type),
       Flag<F>("EnableSystemNode", "enableSystemNode", &F::EnableSystemNode)}};
  return form;
}

}  // namespace api::forms
