#pragma once
// Youdao's version-3 request signature.
#include <map>
#include <string>
#include <vector>

namespace providers::youdao::authv3 {

// Parameter name -> values in order (a name may repeat).
using Params = std::map<std::string, std::vector<std::string>>;

// Adds "appKey", "salt" (a UUID v4), "curtime" (Unix seconds), "signType"
// "v3" and "sign" to `params`. The signed input is the concatenated "q"
// values (else "img"), shortened beyond 20 code points to the first 10, the
// count and the last 10.
void AddAuthParams(const std::string& appKey, const std::string& appSecret, Params& params);

// SHA-256 hex of appKey + input(q) + salt + curtime + appSecret.
std::string CalculateSign(const std::string& appKey, const std::string& appSecret, const std::string& q,
                          const std::string& salt, const std::string& curtime);

// The signing input of q (exposed for tests).
std::string SignInput(const std::string& q);

}  // namespace providers::youdao::authv3
