#pragma once
// Verification of the user tokens that the account server signs: compact
// JSON Web Tokens, HMAC-signed with the shared signing key.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/account/custom_claims.hpp"
#include "utils/result.hpp"

namespace app::account {

struct JWT {
  std::string signingKey;  // bytes

  // The claims of a token that is well formed, correctly signed with
  // signingKey by HS256, HS384 or HS512, and valid at `now`. A refusal is,
  // in this precedence: malformed ("that's not even a token"), expired
  // ("token is expired", the one Expired error), not yet valid ("token not
  // active yet"), else "couldn't handle this token"; all but the expired one
  // are InvalidInput errors.
  utils::Result<account::CustomClaims> ParseToken(std::string_view token, std::int64_t now) const;
  // ParseToken's verdict at `now` on a token it accepted before, from its
  // claims: form and signature stay as they were, so only the times are
  // checked again.
  utils::Result<account::CustomClaims> Recheck(const account::CustomClaims& claims, std::int64_t now) const;
};

}  // namespace app::account
