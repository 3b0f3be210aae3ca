#pragma once
// The payload of a user token issued by the account server.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "utils/result.hpp"

namespace app::account {

// NOLINTBEGIN(readability-identifier-naming): members are the token's claims
struct CustomClaims {
  std::string ID;           // "ID": the user; becomes the request's "userId"
  std::string Name;         // "Name"
  std::string AuthorityID;  // "AuthorityID": the role; becomes "roleId"
  std::string Settings;     // "Settings"
  // Registered claims; times are seconds since 1970-01-01 UTC, 0 when absent.
  std::string Audience;        // "aud"
  std::int64_t ExpiresAt = 0;  // "exp"
  std::string Id;              // "jti"
  std::int64_t IssuedAt = 0;   // "iat"
  std::string Issuer;          // "iss"
  std::int64_t NotBefore = 0;  // "nbf"
  std::string Subject;         // "sub"

  // One bit per failed time check; each passes when its claim is 0.
  enum Failure : unsigned { Expired = 1, IssuedInFuture = 2, NotValidYet = 4 };

  // 0 when exp, iat and nbf all pass at `now` (Unix seconds).
  unsigned Valid(std::int64_t now) const;

  // Reads a payload object, its keys matched without regard to letter case and
  // unknown keys ignored; a member of the wrong type is an error.
  static utils::Result<CustomClaims> FromJson(const nlohmann::ordered_json& payload);
};
// NOLINTEND(readability-identifier-naming)

}  // namespace app::account
