#pragma once
// The Volcengine TranslateText action: its request body, its answer, and one
// signed call of it.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http/client.hpp"
#include "providers/bytedance/signer.hpp"
#include "providers/translator.hpp"
#include "utils/result.hpp"

namespace providers::bytedance {

// NOLINTBEGIN(readability-identifier-naming): members are Volcengine's body fields
struct ByteDanceReq {
  std::string SourceLanguage;  // empty when the source is exactly "auto": the service detects it
  std::string TargetLanguage;
  std::vector<std::string> TextList;

  static ByteDanceReq For(const std::string& from, const std::string& to, std::vector<std::string> texts);
  // {"SourceLanguage":…,"TargetLanguage":…,"TextList":[…]}, every member written.
  std::string Body() const;
};

struct ResponseError {
  std::string CodeN;  // the service's numeric code, as a number or a text
  std::string Code;
  std::string Message;
};

struct ResponseMetadata {
  std::string RequestId, Action, Version, Service, Region;
  std::optional<ResponseError> Error;
};

struct TranslationResp {
  std::vector<std::string> TranslationList;  // each entry's Translation
  std::optional<ResponseMetadata> ResponseMetaData;
};
// NOLINTEND(readability-identifier-naming)

// Member names match without regard to letter case; unknown members are
// ignored; a member of the wrong JSON type is a BadReply error.
utils::Result<TranslationResp> DecodeTranslationResp(const std::string& body);

// The error object as it is logged: its members in braces, separated by
// blanks ("{100010 SomeError text}").
std::string Describe(const ResponseError& error);

// The service reached at `endpoint` ("scheme://host[:port]", optionally with
// a path prefix) with one key.
struct ApiClient {
  std::string endpoint;
  Credentials credentials;  // region cn-north-1, service translate
  std::chrono::milliseconds timeout{5000};

  // POSTs the JSON `body` to "/" with the query Action=<action>&Version=2020-06-01,
  // signed, once, bound by `bounds` and never longer than `timeout`.
  // A status outside 200..299 is an HttpStatus error
  // "api <action> http code <status> body <body>".
  utils::Result<http::OutgoingResponse> Json(const std::string& action, const std::string& body,
                                             const CallBounds& bounds = {}) const;
};

ApiClient NewApiClient(const std::string& endpoint, const std::string& accessKeyId, const std::string& secretKey);

}  // namespace providers::bytedance
