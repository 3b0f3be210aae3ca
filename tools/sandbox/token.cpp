#include "token.hpp"

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>

#include "crypto.hpp"

namespace sandbox {
namespace {

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The HMAC a token's "alg" names, over its first two parts; nothing for any
// other algorithm.
std::optional<std::string> Signature(const nlohmann::json& header, const std::string& input, const std::string& key) {
  // A header that failed to parse is not an object, so it ends up with an empty alg and no
  // signature.
  const std::string alg =
      header.is_object() && header.contains("alg") && header["alg"].is_string() ? header["alg"].get<std::string>() : "";
  if (alg == "HS256") return crypto::Hmac(crypto::Sha::Sha256, key, input);
  if (alg == "HS384") return crypto::Hmac(crypto::Sha::Sha384, key, input);
  if (alg == "HS512") return crypto::Hmac(crypto::Sha::Sha512, key, input);
  return std::nullopt;
}

}  // namespace

std::string SignToken(const std::string& headerJson, const std::string& payloadJson, const std::string& key) {
  const std::string input = crypto::Base64(headerJson, true) + "." + crypto::Base64(payloadJson, true);
  // Parsing with exceptions off lets even a broken header yield a token, which then carries the
  // dummy signature.
  const auto signature = Signature(nlohmann::json::parse(headerJson, nullptr, false), input, key);
  return input + "." + crypto::Base64(signature.value_or("not-a-signature"), true);
}

std::optional<std::string> VerifiedUser(const std::string& token, const std::string& key) {
  const auto first = token.find('.');
  const auto second = first == std::string::npos ? first : token.find('.', first + 1);
  if (second == std::string::npos || token.find('.', second + 1) != std::string::npos) return std::nullopt;
  bool ok = true;  // every part is Base64URL
  auto decode = [&](std::size_t from, std::size_t length) {
    bool decoded = false;
    auto bytes = crypto::Base64UrlDecode(token.substr(from, length), decoded);
    ok = ok && decoded;
    return bytes;
  };
  const auto header = nlohmann::json::parse(decode(0, first), nullptr, false);
  const auto claims = nlohmann::json::parse(decode(first + 1, second - first - 1), nullptr, false);
  const auto signature = decode(second + 1, std::string::npos);
  const auto expected = Signature(header, token.substr(0, second), key);
  if (!ok || !expected || !crypto::SameBytes(signature, *expected) || !claims.is_object()) return std::nullopt;
  if (claims.contains("exp") && (!claims["exp"].is_number() || claims["exp"].get<double>() <= Now()))
    return std::nullopt;
  for (const char* name : {"ID", "sub"})  // a token without "ID" names its user in "sub"
    if (claims.contains(name))
      return claims[name].is_string() ? std::optional(claims[name].get<std::string>()) : std::nullopt;
  return std::nullopt;
}

std::string IssueToken(const std::string& userId, const std::string& name, const std::string& key,
                       std::int64_t lifetimeSeconds) {
  const auto now = Now();
  nlohmann::ordered_json claims = {
      {"ID", userId}, {"Name", name}, {"AuthorityID", "888"}, {"Settings", ""}, {"iss", "lintavo-sandbox"},
      {"iat", now}};
  // A zero or negative lifetime leaves exp out, which VerifiedUser takes as no expiry. The default
  // of 30 days adds 2592000 seconds.
  if (lifetimeSeconds > 0) claims["exp"] = now + lifetimeSeconds;
  return SignToken(R"({"alg":"HS256","typ":"JWT"})", claims.dump(), key);
}

}  // namespace sandbox
