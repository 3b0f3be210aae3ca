#pragma once
// The Volcengine OpenAPI request signature (version 4, HMAC-SHA256): the
// canonical request over method, path, query, the signed headers and the
// body hash; the string to sign over the time, the credential scope and the
// canonical request's hash; the signing key chained from the secret over
// date, region, service and "request".
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace providers::bytedance {

using NameValues = std::vector<std::pair<std::string, std::string>>;

struct Credentials {
  std::string accessKeyId;
  std::string secretKey;
  std::string region;
  std::string service;
};

// Percent-encodes everything but letters, digits and "-_.~" (a blank is %20).
std::string UriEncode(std::string_view text);

// Adds X-Date (the UTC time of `unixSeconds` as yyyyMMdd'T'HHmmss'Z'),
// X-Content-Sha256 and Authorization to `headers`. The headers signed are
// those of `headers` named Host, Content-Type, X-Date and X-Content-Sha256
// (any letter case), so the Host header sent must be among them.
void Sign(const Credentials& credentials, std::string_view method, std::string_view path, const NameValues& query,
          NameValues& headers, std::string_view body, std::int64_t unixSeconds);

}  // namespace providers::bytedance
