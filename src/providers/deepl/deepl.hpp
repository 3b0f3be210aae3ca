#pragma once
// A small DeepL v2 client: the plan's endpoint base and text translation.
#include <string>
#include <vector>

#include "providers/deepl/params.hpp"
#include "providers/deepl/types.hpp"
#include "providers/endpoints.hpp"
#include "providers/translator.hpp"
#include "utils/result.hpp"

namespace providers::deepl {

// NOLINTBEGIN(readability-identifier-naming): members are DeepL's reply fields
struct TranslateTextResult {
  std::string Text;                    // "text"
  std::string DetectedSourceLanguage;  // "detected_source_language"
};

struct TranslateTextResponse {
  std::vector<TranslateTextResult> Translations;  // "translations"
};
// NOLINTEND(readability-identifier-naming)

// A 200 reply {"translations": [...]} (a body that is not such a document
// is a BadReply error). Another status is an HttpStatus error with that
// status whatever the body holds (DeepL answers a rejected key with an empty
// body): its message is the body's "message" when the body is JSON with one,
// else the status's description.
utils::Result<TranslateTextResponse> DecodeSuccess(const std::string& body);
utils::Error DecodeError(const std::string& body, int status);

// One prepared request: POST `Body` to `Endpoint` with the key's
// Authorization header (when there is a key) and a JSON content type.
struct Requester {
  std::string endpoint;
  std::string authKey;
  std::string body;
  // Bounded by the caller's deadline, or 30 s without one.
  utils::Result<TranslateTextResponse> Do(const providers::CallBounds& bounds) const;
};

struct Client {
  std::string authenticationKey;
  types::APIPlan apiPlanType = types::APIPlan::Invalid;
  std::string endpointBase;  // the plan's base URL + "/v2/"

  // Texts that give no pieces at all (white space and "。" only) are not
  // sent: the answer is then no translations.
  utils::Result<TranslateTextResponse> TranslateText(const providers::CallBounds& bounds,
                                                     params::TranslateTextParams p) const;
};

// Fails with "DEEPL_API_PLAN is empty or invalid. Set `free` or `pro`." for a
// plan name that is not free, pro or upro. The plan's base comes from
// `endpoints`.
utils::Result<Client> NewClientWithKey(const std::string& key, const std::string& planName, const Endpoints& endpoints);

}  // namespace providers::deepl
