#include "token.hpp"

#include <chrono>
#include <nlohmann/json.hpp>

#include "utils/encrypt/base64.hpp"
#include "utils/encrypt/hmac.hpp"

namespace sandbox {

using utils::encrypt::Alphabet;
using utils::encrypt::Base64Encode;

std::string SignToken(const std::string& headerJson, const std::string& payloadJson, const std::string& key) {
  const std::string input =
      Base64Encode(headerJson, Alphabet::Url, false) + "." + Base64Encode(payloadJson, Alphabet::Url, false);
  auto header = nlohmann::json::parse(headerJson, nullptr, false);
  const std::string alg =
      header.is_object() && header.contains("alg") && header["alg"].is_string() ? header["alg"].get<std::string>() : "";
  std::string signature = "not-a-signature";
  if (alg == "HS256") signature = utils::encrypt::Hmac(utils::encrypt::Sha::Sha256, key, input);
  if (alg == "HS384") signature = utils::encrypt::Hmac(utils::encrypt::Sha::Sha384, key, input);
  if (alg == "HS512") signature = utils::encrypt::Hmac(utils::encrypt::Sha::Sha512, key, input);
  return input + "." + Base64Encode(signature, Alphabet::Url, false);
}

std::string IssueToken(const std::string& userId, const std::string& name, const std::string& key,
                       std::int64_t lifetimeSeconds) {
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  nlohmann::ordered_json claims = {
      {"ID", userId}, {"Name", name}, {"AuthorityID", "888"}, {"Settings", ""}, {"iss", "lintavo-sandbox"},
      {"iat", now}};
  if (lifetimeSeconds > 0) claims["exp"] = now + lifetimeSeconds;
  return SignToken(R"({"alg":"HS256","typ":"JWT"})", claims.dump(), key);
}

}  // namespace sandbox
