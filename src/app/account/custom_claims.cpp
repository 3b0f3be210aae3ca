#include "app/account/custom_claims.hpp"

#include "config/merge.hpp"

namespace app::account {
namespace {

using nlohmann::ordered_json;

utils::Status Text(const ordered_json& payload, const char* key, std::string& out) {
  const auto* v = config::FindKey(payload, key);
  if (!v || v->is_null()) return {};
  if (!v->is_string())
    return utils::Error{std::string("claim ") + key + " is not a text", utils::ErrorKind::InvalidInput};
  out = v->get<std::string>();
  return {};
}

utils::Status Time(const ordered_json& payload, const char* key, std::int64_t& out) {
  const auto* v = config::FindKey(payload, key);
  if (!v || v->is_null()) return {};
  // A number above the signed range is unsigned (and integer) in the
  // document: it must not wrap to a negative time.
  const bool fits = v->is_number_unsigned() ? v->get<std::uint64_t>() <= INT64_MAX : v->is_number_integer();
  if (!fits)
    return utils::Error{std::string("claim ") + key + " is not a whole number", utils::ErrorKind::InvalidInput};
  out = v->get<std::int64_t>();
  return {};
}

}  // namespace

unsigned CustomClaims::Valid(std::int64_t now) const {
  unsigned failed = 0;
  if (ExpiresAt != 0 && now > ExpiresAt) failed |= Expired;
  if (IssuedAt != 0 && now < IssuedAt) failed |= IssuedInFuture;
  if (NotBefore != 0 && now < NotBefore) failed |= NotValidYet;
  return failed;
}

utils::Result<CustomClaims> CustomClaims::FromJson(const ordered_json& payload) {
  if (!payload.is_object()) return utils::Error{"claims are not an object", utils::ErrorKind::InvalidInput};
  CustomClaims c;
  for (const auto& read :
       {Text(payload, "ID", c.ID), Text(payload, "Name", c.Name), Text(payload, "AuthorityID", c.AuthorityID),
        Text(payload, "Settings", c.Settings), Text(payload, "aud", c.Audience), Time(payload, "exp", c.ExpiresAt),
        Text(payload, "jti", c.Id), Time(payload, "iat", c.IssuedAt), Text(payload, "iss", c.Issuer),
        Time(payload, "nbf", c.NotBefore), Text(payload, "sub", c.Subject)})
    if (!read.ok()) return read.error();
  return c;
}

}  // namespace app::account
