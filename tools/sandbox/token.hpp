#pragma once
// User tokens as the account server issues them: compact JSON Web Tokens,
// HMAC-signed with the shared signing key.
#include <cstdint>
#include <optional>
#include <string>

namespace sandbox {

// header.payload.signature from the two JSON texts; signed with HS256,
// HS384 or HS512 as the header's "alg" says, with a dummy signature for any
// other algorithm (so tests can offer "none" or "RS256").
std::string SignToken(const std::string& headerJson, const std::string& payloadJson, const std::string& key);

// The user of a token this key signed (HS256, HS384 or HS512) that has not
// expired: its "ID" claim, or its "sub" claim when it has no "ID"; nothing
// for any other.
std::optional<std::string> VerifiedUser(const std::string& token, const std::string& key);

// An HS256 token for a user: ID, Name, AuthorityID "888", issuer, iat now,
// exp `lifetimeSeconds` from now (0: no expiry).
std::string IssueToken(const std::string& userId, const std::string& name, const std::string& key,
                       std::int64_t lifetimeSeconds = std::int64_t{30} * 24 * 3600);

}  // namespace sandbox
