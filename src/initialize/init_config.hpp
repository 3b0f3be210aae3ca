#pragma once

namespace initialize {

// Fills global::ServerConfig with the service identity ("translation", the
// signing key setting) and then sets BaseUrl to ApiUrl().
void InitConfig();

}  // namespace initialize
