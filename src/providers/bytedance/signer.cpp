/*
 * Signs a request by appending three headers to the caller's list. Headers that are to be signed
 * must be in that list before Sign runs. Method, path, query and body must afterwards be sent as
 * they were given, because each enters the signature and a later change would invalidate it.
 */
#include "providers/bytedance/signer.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "utils/encrypt/digest.hpp"
#include "utils/encrypt/hmac.hpp"
#include "utils/strings.hpp"
#include "utils/time.hpp"

namespace providers::bytedance {
namespace {

std::string HmacSha256(std::string_view key, std::string_view data) {
  return utils::encrypt::Hmac(utils::encrypt::Sha::Sha256, key, data);
}

std::string Lower(std::string_view text) {
  std::string out(text);
  // The characters pass through unsigned char because tolower is undefined for negative values,
  // which bytes above 127 would be where char is signed.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool IsSigned(std::string_view lowerName) {
  return lowerName == "host" || lowerName == "content-type" || lowerName == "x-date" || lowerName == "x-content-sha256";
}

// "20260617T010203Z": the RFC 3339 form in UTC without its separators.
std::string XDate(std::int64_t unixSeconds) {
  std::string date = utils::FormatRFC3339(utils::Time{.unix = unixSeconds});
  std::erase_if(date, [](char c) { return c == '-' || c == ':'; });
  return date;
}

}  // namespace

std::string UriEncode(std::string_view text) {
  std::string out;
  // Works byte by byte, so a UTF-8 "é" becomes %C3%A9, and "/" becomes %2F.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += static_cast<char>(c);
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

void Sign(const Credentials& credentials, std::string_view method, std::string_view path, const NameValues& query,
          NameValues& headers, std::string_view body, std::int64_t unixSeconds) {
  const std::string date = XDate(unixSeconds);
  const std::string bodyHash = utils::encrypt::Sha256Hex(body);
  // These two are appended before the signed headers are collected below, since both are among
  // them. Authorization can only follow at the end, as it holds the finished signature.
  headers.emplace_back("X-Date", date);
  headers.emplace_back("X-Content-Sha256", bodyHash);

  NameValues encoded;
  for (const auto& [name, value] : query) encoded.emplace_back(UriEncode(name), UriEncode(value));
  // Sorting comes after encoding, so the order is that of the encoded names, then values. Version
  // and Action given in that order become "Action=...&Version=...".
  std::sort(encoded.begin(), encoded.end());
  std::string canonicalQuery;
  for (const auto& [name, value] : encoded) canonicalQuery += (canonicalQuery.empty() ? "" : "&") + name + "=" + value;

  NameValues signedHeaders;
  for (const auto& [name, value] : headers)
    if (auto lower = Lower(name); IsSigned(lower)) signedHeaders.emplace_back(lower, utils::TrimSpace(value));
  // The header lines and the name list come from this one sorted list and so agree in order. For
  // the headers of ApiClient::Json the names are "content-type;host;x-content-sha256;x-date";
  // Accept stays unsigned.
  std::sort(signedHeaders.begin(), signedHeaders.end());
  std::string canonicalHeaders, names;
  for (const auto& [name, value] : signedHeaders) {
    canonicalHeaders += name + ":" + value + "\n";
    names += (names.empty() ? "" : ";") + name;
  }

  const std::string canonicalRequest =
      fmt::format("{}\n{}\n{}\n{}\n{}\n{}", method, path, canonicalQuery, canonicalHeaders, names, bodyHash);
  // The first eight characters of the date are the day: "20260617T010203Z" gives a scope such as
  // "20260617/cn-north-1/translate/request".
  const std::string scope = fmt::format("{}/{}/{}/request", date.substr(0, 8), credentials.region, credentials.service);
  const std::string toSign =
      fmt::format("HMAC-SHA256\n{}\n{}\n{}", date, scope, utils::encrypt::Sha256Hex(canonicalRequest));
  // Each result is the key of the next step. Day, region and service must be the ones in the
  // scope, and only the final signature is written in hex.
  std::string key = HmacSha256(credentials.secretKey, date.substr(0, 8));
  key = HmacSha256(key, credentials.region);
  key = HmacSha256(key, credentials.service);
  key = HmacSha256(key, "request");
  headers.emplace_back("Authorization", fmt::format("HMAC-SHA256 Credential={}/{}, SignedHeaders={}, Signature={}",
                                                    credentials.accessKeyId, scope, names,
                                                    utils::encrypt::HexEncode(HmacSha256(key, toSign))));
}

}  // namespace providers::bytedance
