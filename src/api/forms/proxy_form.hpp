#pragma once
// The binding of the proxy endpoints' body; no member is required.
#include "api/forms/binding.hpp"
#include "models/proxy.hpp"

namespace api::forms {

const Form<models::ProxyInfo>& ProxyInfoBinding();

}  // namespace api::forms
