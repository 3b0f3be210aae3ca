#include "app/account/jwt.hpp"

#include <optional>

#include "utils/encrypt/base64.hpp"
#include "utils/encrypt/hmac.hpp"
#include "utils/json.hpp"

namespace app::account {
namespace {

using utils::encrypt::Alphabet;
using utils::encrypt::Sha;

// Every algorithm a token header may name. Only the HMAC ones can verify
// with a byte key; the others are known but always fail the signature check.
enum class Alg { HS256, HS384, HS512, Unusable };

std::optional<Alg> AlgorithmNamed(std::string_view name) {
  if (name == "HS256") return Alg::HS256;
  if (name == "HS384") return Alg::HS384;
  if (name == "HS512") return Alg::HS512;
  for (std::string_view other :
       {"RS256", "RS384", "RS512", "ES256", "ES384", "ES512", "PS256", "PS384", "PS512", "EdDSA", "none"})
    if (name == other) return Alg::Unusable;
  return std::nullopt;
}

const utils::Error kMalformed{"that's not even a token", utils::ErrorKind::InvalidInput};
const utils::Error kExpired{"token is expired", utils::ErrorKind::Expired};
const utils::Error kNotValidYet{"token not active yet", utils::ErrorKind::InvalidInput};
const utils::Error kInvalid{"couldn't handle this token", utils::ErrorKind::InvalidInput};

// One error by precedence: the time failures first, then the signature.
std::optional<utils::Error> Refusal(unsigned failed, bool signatureOk) {
  if (failed & account::CustomClaims::Expired) return kExpired;
  if (failed & account::CustomClaims::NotValidYet) return kNotValidYet;
  if (failed || !signatureOk) return kInvalid;
  return std::nullopt;
}

}  // namespace

utils::Result<account::CustomClaims> JWT::ParseToken(std::string_view token, std::int64_t now) const {
  // 1. Three Base64url parts; header and payload must be JSON.
  auto firstDot = token.find('.');
  auto secondDot = firstDot == std::string_view::npos ? firstDot : token.find('.', firstDot + 1);
  if (secondDot == std::string_view::npos || token.find('.', secondDot + 1) != std::string_view::npos)
    return kMalformed;
  auto headerText = utils::encrypt::Base64Decode(token.substr(0, firstDot), Alphabet::Url, false);
  auto payloadText =
      utils::encrypt::Base64Decode(token.substr(firstDot + 1, secondDot - firstDot - 1), Alphabet::Url, false);
  auto signature = utils::encrypt::Base64Decode(token.substr(secondDot + 1), Alphabet::Url, false);
  if (!headerText || !payloadText || !signature) return kMalformed;
  auto header = utils::ParseJson(*headerText, 32);
  auto payload = utils::ParseJson(*payloadText, 32);
  if (!header || !payload || !header->is_object()) return kMalformed;

  // 2. A known algorithm, else the token cannot be handled at all.
  const auto* algName = header->contains("alg") ? &(*header)["alg"] : nullptr;
  if (!algName || !algName->is_string()) return kInvalid;
  auto alg = AlgorithmNamed(algName->get<std::string>());
  if (!alg) return kInvalid;
  auto claims = account::CustomClaims::FromJson(*payload);
  if (!claims) return kInvalid;

  // 3. and 4. The time checks and the signature, all failures collected.
  unsigned failed = claims->Valid(now);
  bool signatureOk = false;
  if (*alg != Alg::Unusable) {
    Sha sha = *alg == Alg::HS256 ? Sha::Sha256 : *alg == Alg::HS384 ? Sha::Sha384 : Sha::Sha512;
    auto expected = utils::encrypt::Hmac(sha, signingKey, token.substr(0, secondDot));
    signatureOk = utils::encrypt::ConstantTimeEqual(expected, *signature);
  }

  // 5. One error kind by precedence.
  if (auto refused = Refusal(failed, signatureOk)) return *refused;
  return std::move(claims.value());
}

utils::Result<account::CustomClaims> JWT::Recheck(const account::CustomClaims& claims, std::int64_t now) const {
  if (auto refused = Refusal(claims.Valid(now), true)) return *refused;
  return claims;
}

}  // namespace app::account
