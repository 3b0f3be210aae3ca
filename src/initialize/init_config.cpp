/*
 * Publishes the server configuration, then replaces the base URL that Startup set just before
 * calling this.
 */
#include "initialize/init_config.hpp"

#include "global/global.hpp"

namespace initialize {

void InitConfig() {
  config::ServerConfig server;
  server.Name = "translation";
  server.JWTInfo.SigningKey = global::Settings().SigningKey;
  global::SetServerConfig(std::move(server));
  global::SetBaseUrl(global::ApiUrl());
}

}  // namespace initialize
