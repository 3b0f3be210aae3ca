#pragma once
// Verification of the user tokens that the account server signs: compact
// JSON Web Tokens, HMAC-signed with the shared signing key.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "models/custom_claims.hpp"

namespace middlewares {

// The four ways a token is refused; TokenText gives each one's message.
enum class TokenError { TokenExpired, TokenNotValidYet, TokenMalformed, TokenInvalid };

// "token is expired", "token not active yet", "that's not even a token",
// "couldn't handle this token".
const char* TokenText(TokenError error);

struct JWT {
  std::string SigningKey;  // bytes

  // The claims of a token that is well formed, correctly signed with
  // SigningKey by HS256, HS384 or HS512, and valid at `now`. Failures map, in
  // this precedence, to malformed, expired, not yet valid, else invalid.
  std::variant<models::CustomClaims, TokenError> ParseToken(std::string_view token, std::int64_t now) const;
  std::variant<models::CustomClaims, TokenError> ParseToken(std::string_view token) const;
};

// A JWT with the signing key of global::ServerConfig.
JWT NewJWT();

}  // namespace middlewares
