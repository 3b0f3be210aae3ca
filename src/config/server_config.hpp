#pragma once
// Service identity and the token-signing key, filled once by InitConfig.
#include <string>
#include <vector>

namespace config {

struct JWTConfig {
  std::string SigningKey;  // "key"
};

struct ServerConfig {
  std::string Name;               // "name"
  int Port = 0;                   // "port"
  std::string Host;               // "host"
  std::vector<std::string> Tags;  // "tags"
  JWTConfig JWTInfo;              // "jwt"
};

}  // namespace config
